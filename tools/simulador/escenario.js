'use strict';
// Data of the demo: epicentres, magnitudes and depths of quakes felt in
// Venezuela (several of them real past events: Cariaco 1997, Caracas 1967,
// Golfo Triste 2009, Yaguaraparo 2018), moved into the last seven days so that
// the watch view has something to show. Place texts are written the way the
// institutes write them, with their odd spacing and the "31. km" habit.

const HORA = 3600 * 1000;
const DIA = 24 * HORA;

// hace: how long before the scenario's start; the rest is the event itself.
const RECIENTES = [
  { hace: 0.6 * HORA, mag: 2.9, lat: 10.62, lon: -63.27, prof_km: 12, lugar: '19 km al noreste de Carúpano', fuente: 'FUNVISIS', estaciones: 14 },
  { hace: 3.2 * HORA, mag: 3.4, lat: 10.05, lon: -69.41, prof_km: 8, lugar: '31. km al noreste  de Barquisimeto', fuente: 'FUNVISIS', estaciones: 22 },
  { hace: 7.5 * HORA, mag: 2.6, lat: 8.62, lon: -71.15, prof_km: 6, lugar: '12 km al sur de Mérida', fuente: 'FUNVISIS', estaciones: 11 },
  { hace: 11 * HORA, mag: 4.1, lat: 10.77, lon: -62.91, prof_km: 123, lugar: '24 km al norte de Yaguaraparo', fuente: 'USGS', estaciones: 48 },
  { hace: 20 * HORA, mag: 3.0, lat: 10.46, lon: -64.18, prof_km: 10, lugar: '8 km al este de Cumaná', fuente: 'FUNVISIS', estaciones: 17 },
  { hace: 1.4 * DIA, mag: 3.7, lat: 10.70, lon: -67.90, prof_km: 15, lugar: 'Golfo Triste, 27 km al norte de Morón', fuente: 'FUNVISIS', estaciones: 31 },
  { hace: 1.9 * DIA, mag: 2.4, lat: 9.32, lon: -70.30, prof_km: 9, lugar: '14 km al oeste de Boconó', fuente: 'FUNVISIS', estaciones: 9 },
  { hace: 2.6 * DIA, mag: 4.6, lat: 10.55, lon: -63.49, prof_km: 10, lugar: '6 km al oeste de Cariaco', fuente: 'GFZ', estaciones: 63 },
  { hace: 3.3 * DIA, mag: 3.2, lat: 10.68, lon: -67.40, prof_km: 26, lugar: 'Mar Caribe, 22 km al norte de Caracas', fuente: 'FUNVISIS', estaciones: 25 },
  { hace: 4.1 * DIA, mag: 2.8, lat: 7.77, lon: -72.22, prof_km: 14, lugar: '9 km al norte de San Cristóbal', fuente: 'FUNVISIS', estaciones: 12 },
  { hace: 5.0 * DIA, mag: 5.1, lat: 11.93, lon: -60.88, prof_km: 45, lugar: 'Costa de Trinidad y Tobago', fuente: 'EMSC', estaciones: 80 },
  { hace: 5.8 * DIA, mag: 3.5, lat: 10.16, lon: -68.00, prof_km: 7, lugar: '11 km al sureste de Valencia', fuente: 'FUNVISIS', estaciones: 28 },
  { hace: 6.5 * DIA, mag: 2.7, lat: 9.55, lon: -69.70, prof_km: 5, lugar: '18 km al sur de El Tocuyo', fuente: 'FUNVISIS', estaciones: 10 }
];

// The live part of the demo: what the hub sends, in seconds after the first
// client connected. The pre-alert and, ten seconds later, the catalog event
// M 4.8 north-east of Caracas raise the alarm in the centre-north (and
// wherever no place is saved).
const EN_VIVO = [
  { a: 25, ev: { mag: 2.7, lat: 10.58, lon: -63.10, prof_km: 11, lugar: '15 km al este de Carúpano', fuente: 'FUNVISIS', estaciones: 12 } },
  { a: 70, resumen: true },
  { a: 100, pre: { mag: 4.6, lat: 10.57, lon: -66.72, prof_km: 15, lugar: 'Cerca de la costa de Miranda', fuente: 'Red de prealerta', estaciones: 6 } },
  { a: 110, ev: { mag: 4.8, lat: 10.55, lon: -66.70, prof_km: 18, lugar: '28 km al noreste de Caracas', fuente: 'FUNVISIS', estaciones: 41 } }
];

function horaServicio(ms) {
  return new Date(ms).toISOString().slice(0, 19).replace('T', ' ');
}

function eventoServicio(base, t, id) {
  return {
    id,
    mag: base.mag,
    lat: base.lat,
    lon: base.lon,
    prof_km: base.prof_km,
    hora: horaServicio(t),
    lugar: base.lugar,
    fuente: base.fuente,
    estaciones: base.estaciones
  };
}

// The 7-day list as the service writes it, newest first, relative to ahora.
function recientesDemo(ahora) {
  return RECIENTES.map((e, i) => eventoServicio(e, ahora - e.hace, 'demo-' + (1000 + i)));
}

// The reports of several institutes for the detail view.
function detalleDe(ev) {
  const otros = ['FUNVISIS', 'USGS', 'GFZ', 'EMSC'].filter((f) => f !== ev.fuente).slice(0, 2);
  const fuentes = [{ fuente: ev.fuente, mag: ev.mag, prof_km: ev.prof_km }];
  otros.forEach((f, i) => {
    fuentes.push({ fuente: f, mag: Math.round((ev.mag + (i === 0 ? 0.2 : -0.1)) * 10) / 10, prof_km: ev.prof_km + (i === 0 ? 4 : 0) });
  });
  return {
    hora: ev.hora,
    lugar: ev.lugar,
    mag: ev.mag,
    lat: ev.lat,
    lon: ev.lon,
    prof_km: ev.prof_km,
    fuente: ev.fuente,
    fuentes
  };
}

// A pre-alert as the hub sends it: identified by prealerta_id only.
function prealertaServicio(base, t, id) {
  const { id: _sinId, ...resto } = eventoServicio(base, t, id);
  return { tipo: 'prealerta', prealerta_id: id, ...resto, prof_medida: false };
}

module.exports = { RECIENTES, EN_VIVO, recientesDemo, detalleDe, eventoServicio, prealertaServicio, horaServicio };
