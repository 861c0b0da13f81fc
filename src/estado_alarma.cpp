/*
 * One function-local static EstadoAlarma, created at the first call.
 */
#include "estado_alarma.h"

namespace drenvia {

EstadoAlarma& estado_alarma() {
    static EstadoAlarma estado;
    return estado;
}

}  // namespace drenvia
