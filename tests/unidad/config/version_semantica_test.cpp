/*
 * Tests leer_version, which turns a version text into a VersionSemantica, together with the normal
 * text, the ordering and the equality that the result provides.
 */
#include "config/version_semantica.h"

#include <gtest/gtest.h>

namespace drenvia {
namespace {

// Parses a text that must be valid, records any error as a failure and falls back to a default
// version so the caller's comparisons still run.
VersionSemantica v(std::string_view t) {
    auto r = leer_version(t);
    EXPECT_TRUE(r) << t << ": " << (r ? "" : r.error());
    return r ? *r : VersionSemantica{};
}

// Any number of leading lowercase v's are dropped from the normal text. A major part equal to the
// largest 64-bit unsigned value is accepted.
TEST(VersionSemantica, ParsesAndNormalises) {
    struct Caso {
        const char* entrada;
        const char* normalizada;
    } casos[] = {
        {"1.0.7", "1.0.7"},
        {"v1.0.8", "1.0.8"},
        {"vv2.0.0", "2.0.0"},
        {"1.0.8-rc.1", "1.0.8-rc.1"},
        {"1.0.8-0.3.7", "1.0.8-0.3.7"},
        {"1.0.8-x-y-z.--", "1.0.8-x-y-z.--"},
        {"1.0.8+20130313144700", "1.0.8+20130313144700"},
        {"1.0.8-beta+exp.sha.5114f85", "1.0.8-beta+exp.sha.5114f85"},
        {"1.0.8+001", "1.0.8+001"},
        {"18446744073709551615.0.0", "18446744073709551615.0.0"},
    };
    for (auto& c : casos) EXPECT_EQ(v(c.entrada).texto(), c.normalizada) << c.entrada;
}

// Rejected: a count of parts other than three, leading zeros, empty or malformed pre-release and
// build parts, surrounding spaces, a capital V, non-ASCII text and a major part past the 64-bit
// range.
TEST(VersionSemantica, RejectsTextsThatAreNotVersions) {
    const char* malas[] = {"",          "1",        "1.0",        "1.0.7.1",
                           "01.0.7",    "1.00.7",   "1.0.07",     "1.0.7-",
                           "1.0.7+",    "1.0.7-01", "1.0.7-a..b", "1.0.7-a_b",
                           "1.0.7+a+b", " 1.0.7",   "1.0.7 ",     "V1.0.7",
                           "-1.0.7",    "1.a.7",    "1.0.x",      "18446744073709551616.0.0",
                           "1.0.7-ñ",   "version"};
    for (auto t : malas) EXPECT_FALSE(leer_version(t)) << '"' << t << '"';
}

TEST(VersionSemantica, Precedence) {
    // Each entry ranks strictly below the next one.
    const char* orden[] = {
        "0.9.9",      "1.0.6",        "1.0.7-alpha",   "1.0.7-alpha.1", "1.0.7-alpha.beta",
        "1.0.7-beta", "1.0.7-beta.2", "1.0.7-beta.11", "1.0.7-rc.1",    "1.0.7",
        "1.0.7+0",    "1.0.7+1",      "1.0.7+01",      "1.0.7+2",       "1.0.7+a",
        "1.0.7+a.1",  "1.0.8",        "1.0.10",        "1.1.0",         "2.0.0",
        "10.0.0",
    };
    // Every pair is checked in both directions. Build metadata ranks too: it sits above the bare
    // version, with 1 < 01 < 2 < a < a.1.
    for (std::size_t i = 0; i + 1 < std::size(orden); ++i)
        for (std::size_t j = i + 1; j < std::size(orden); ++j) {
            EXPECT_LT(v(orden[i]), v(orden[j])) << orden[i] << " < " << orden[j];
            EXPECT_GT(v(orden[j]), v(orden[i])) << orden[j] << " > " << orden[i];
        }
}

TEST(VersionSemantica, EqualityIgnoresTheV) {
    EXPECT_EQ(v("v1.0.7"), v("1.0.7"));
    EXPECT_EQ(v("v1.0.7-rc.1+b"), v("1.0.7-rc.1+b"));
    // Equality ignores the v prefix but not the build metadata.
    EXPECT_NE(v("1.0.7+a"), v("1.0.7+b"));
}

}  // namespace
}  // namespace drenvia
