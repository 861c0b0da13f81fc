// Map and detail script. Runs after the main script and Leaflet ("L"): adds the
// detail view of one event with its tile map, the small map of the settings
// view's location step, and the magnitude colour scale used by the list.
// It hooks into the page by wrapping mostrar, pintarRecientes and pintarConfig.

// Magnitude colour: the darker the red, the stronger the quake.
function magColor(m) {
  if (typeof m !== 'number' || !isFinite(m)) return '#8b949e';
  if (m >= 6) return '#a01c23';
  if (m >= 5) return '#c62828';
  if (m >= 4) return '#e8590c';
  if (m >= 3) return '#f0883e';
  if (m >= 2) return '#c9a227';
  return '#8b949e';
}

// Circle radius in pixels: grows with the energy, floors at 4 px.
function magRadius(m) {
  const x = typeof m === 'number' && isFinite(m) ? m : 0;
  return Math.max(4, 1.5 * Math.pow(Math.max(0, x - 1), 1.6));
}

// Radius on the detail map, where the one quake only has to be found.
function detRadius(m) {
  return Math.max(12, 1.6 * magRadius(m));
}

(function () {
  'use strict';

  const KACHELN =
    new URL('../api/kachel.php', new URL(CFG.POLL_URL, location.href)).href +
    '?z={z}&x={x}&y={y}';
  const ATRIB = '&copy; OpenStreetMap';
  const VZLA = { lat: 8.0, lon: -66.0 };

  let mDet = null;
  let capaDet = [];
  let mCfg = null;
  let pin = null;

  const hayMapa = () => typeof window.L !== 'undefined' && !!window.L && typeof L.map === 'function';
  const esNum = (x) => typeof x === 'number' && isFinite(x);
  const magUno = (m) => (esNum(m) ? nf1.format(m) : '-');
  const profTxt = (p) => (esNum(p) && p > 0 ? nf0.format(p) + ' km' : 'sin dato');

  // The detail view, appended to main after the alarm view.
  const vDetalle = document.createElement('section');
  vDetalle.id = 'vDetalle';
  vDetalle.className = 'oculto';
  vDetalle.setAttribute('style', 'flex:1;display:flex;flex-direction:column');
  vDetalle.innerHTML =
    '<div class="det-cab">' +
    '<button type="button" id="detVolver" class="det-volver">\u2190 Volver</button>' +
    '<span id="detHora"></span>' +
    '</div>' +
    '<div id="detMapa" class="mapa"></div>' +
    '<div class="det-cab2">' +
    '<span id="detPlaca" class="det-placa"><small>MAGNITUD</small><b id="detMag">-</b></span>' +
    '<div style="flex:1;min-width:0">' +
    '<p id="detLugar" class="det-titulo">-</p>' +
    '<p id="detFuente" class="det-sub">-</p>' +
    '</div>' +
    '</div>' +
    '<div class="cifras">' +
    '<div class="det-cifra"><span>Distancia</span><b id="detDist">-</b></div>' +
    '<div class="det-cifra"><span>Intensidad</span><b id="detMmi">-</b></div>' +
    '</div>' +
    '<div class="det-cuerpo">' +
    '<p class="eyebrow">Reportes de institutos</p>' +
    '<div id="detFuentes"></div>' +
    '<p class="det-sub" style="margin-top:11px">Las cifras difieren entre institutos.</p>' +
    '</div>' +
    '<div style="flex:1"></div>';
  document.querySelector('main').appendChild(vDetalle);

  // Every view change closes the detail view.
  const mostrarBase = window.mostrar;
  window.mostrar = function (v) {
    mostrarBase.apply(this, arguments);
    vDetalle.classList.add('oculto');
  };

  $('detVolver').addEventListener('click', function () {
    mostrar('espera');
    pintarEspera();
  });

  // Shows the detail view beside the view switch: estado.vista stays as it is.
  function abrirVista() {
    for (const id of ['vConfig', 'vEspera', 'vAlarma']) {
      const el = $(id);
      if (el) el.classList.add('oculto');
    }
    vDetalle.classList.remove('oculto');
    document.body.classList.remove('alarma');
  }

  async function abrirDetalle(id) {
    abrirVista();
    setTxt('detLugar', 'Cargando...');
    setHtml('detFuentes', '');

    let d = null;
    try {
      const url =
        CFG.POLL_URL.replace('eventos_recientes.php', 'evento_detalle.php') +
        '?id=' + encodeURIComponent(id);
      const r = await fetch(url, { cache: 'no-store' });
      d = await r.json();
    } catch (e) {
      d = null;
    }
    if (!d || typeof d !== 'object' || Array.isArray(d) || d.error) {
      setTxt('detLugar', 'No se pudo cargar el detalle');
      return;
    }

    // Origin time in UTC: "YYYY-MM-DD HH:MM:SS", also with "T" and a closing "Z".
    let t = NaN;
    if (d.hora !== undefined && d.hora !== null && d.hora !== '') {
      let h = String(d.hora).replace(' ', 'T');
      if (!h.endsWith('Z')) h += 'Z';
      t = Date.parse(h);
    }
    setTxt('detHora', isFinite(t) ? reloj(t) + ' · hora de Venezuela' : 'Hora sin dato');

    setTxt('detLugar', limpiarLugar(d.lugar) || '-');
    setTxt('detMag', magUno(d.mag));
    $('detPlaca').style.background = magColor(d.mag);

    const o = ortLeer();
    if (o && esNum(d.lat) && esNum(d.lon)) {
      const km = distanciaKm(o.lat, o.lon, d.lat, d.lon);
      const prof = esNum(d.prof_km) && d.prof_km > 0 ? d.prof_km : 10;
      setTxt('detDist', nf0.format(km) + ' km');
      // An unknown quake has no felt level: the intensity needs a magnitude.
      setHtml('detMmi', esNum(d.mag) && d.mag > 0 ? mmiHtml(estimarMmi(d.mag, km, prof)) : '-');
    } else {
      setTxt('detDist', '-');
      setHtml('detMmi', '-');
    }

    setTxt(
      'detFuente',
      'Profundidad ' + profTxt(d.prof_km) + ' - fuente principal: ' + (d.fuente ? String(d.fuente) : '-')
    );

    const filas = (Array.isArray(d.fuentes) ? d.fuentes : []).map(function (f) {
      const x = f && typeof f === 'object' ? f : {};
      return (
        '<div class="fuente-fila">' +
        '<span class="fuente-nom">' + esc(x.fuente) + '</span>' +
        '<span class="mono">M ' + magUno(x.mag) + '</span>' +
        '<span style="color:var(--leise);font-size:12px;min-width:64px;text-align:right">' +
        profTxt(x.prof_km) +
        '</span>' +
        '</div>'
      );
    });
    setHtml('detFuentes', filas.length ? filas.join('') : '<p class="det-sub">Sin reportes adicionales</p>');

    dibujarMapa(d, o);
  }
  window.abrirDetalle = abrirDetalle;

  function dibujarMapa(d, o) {
    if (!hayMapa()) return;
    // A detail without coordinates leaves no marker of the previous one behind.
    if (mDet) {
      for (const capa of capaDet) mDet.removeLayer(capa);
      capaDet = [];
    }
    if (!esNum(d.lat) || !esNum(d.lon)) return;

    if (!mDet) {
      mDet = L.map('detMapa', { scrollWheelZoom: false, zoomControl: true });
      L.tileLayer(KACHELN, { attribution: ATRIB, maxZoom: 17 }).addTo(mDet);
      // The wheel zooms only under the pointer, so scrolling past the map works.
      mDet.on('mouseover', function () { mDet.scrollWheelZoom.enable(); });
      mDet.on('mouseout', function () { mDet.scrollWheelZoom.disable(); });
    }
    mDet.invalidateSize();

    const epi = [d.lat, d.lon];
    const color = magColor(d.mag);
    const anillo = L.circleMarker(epi, {
      radius: detRadius(d.mag) + 4,
      color: '#fff',
      weight: 2,
      opacity: 0.85,
      fill: false,
      interactive: false,
    }).addTo(mDet);
    const punto = L.circleMarker(epi, {
      radius: detRadius(d.mag),
      color: color,
      weight: 2.5,
      fill: true,
      fillColor: color,
      fillOpacity: 0.75,
    })
      .bindPopup('M ' + magUno(d.mag) + '<br>' + esc(d.lugar))
      .addTo(mDet);
    capaDet = [anillo, punto];

    if (o) {
      const yo = [o.lat, o.lon];
      const usuario = L.circleMarker(yo, {
        radius: 7,
        color: '#58a6ff',
        fillColor: '#58a6ff',
        weight: 2,
        fillOpacity: 0.9,
      })
        .bindPopup(esc(o.nombre))
        .addTo(mDet);
      const linea = L.polyline([yo, epi], {
        color: '#58a6ff',
        weight: 1,
        opacity: 0.4,
        dashArray: '4,5',
      }).addTo(mDet);
      capaDet.push(usuario, linea);
      mDet.fitBounds(L.latLngBounds([yo, epi]), { padding: [34, 34] });
    } else {
      mDet.setView(epi, 7);
    }
    setTimeout(function () { mDet.invalidateSize(); }, 60);
  }

  // A list row opens its event's detail (Enter on a row clicks it).
  document.addEventListener('click', function (e) {
    const fila = e.target && e.target.closest ? e.target.closest('#listaRecientes .fila') : null;
    if (!fila) return;
    const id = fila.getAttribute('data-id');
    if (id) abrirDetalle(id);
  });

  // The plates are coloured here: a list painted before this script ran had
  // no magColor yet.
  function colorearPlacas() {
    const lista = $('listaRecientes');
    if (!lista) return;
    for (const fila of lista.querySelectorAll('.fila')) {
      const placa = fila.querySelector('.fplaca');
      const m = placa ? placa.getAttribute('data-mag') : null;
      if (m) placa.style.background = magColor(Number(m));
    }
  }
  const pintarRecientesBase = window.pintarRecientes;
  window.pintarRecientes = function () {
    pintarRecientesBase.apply(this, arguments);
    colorearPlacas();
  };
  // The 7-day answer can arrive while the map library is still loading.
  colorearPlacas();

  function medirCfg() {
    if (mCfg) mCfg.invalidateSize();
  }

  function montarMapaCfg() {
    if (!hayMapa() || mCfg || !$('cfgMapa')) return;
    const o = ortLeer();
    mCfg = L.map('cfgMapa', { scrollWheelZoom: false, attributionControl: false });
    L.tileLayer(KACHELN, { maxZoom: 17, maxNativeZoom: 17 }).addTo(mCfg);
    if (o) {
      mCfg.setView([o.lat, o.lon], 12);
      colocarPin(o.lat, o.lon);
    } else {
      mCfg.setView([VZLA.lat, VZLA.lon], 5);
    }
    mCfg.on('click', function (e) { colocarPin(e.latlng.lat, e.latlng.lng); });
    requestAnimationFrame(medirCfg);
    for (const ms of [80, 300, 800]) setTimeout(medirCfg, ms);
  }

  // Places the location pin and fills the coordinate fields; saving is "Guardar".
  function colocarPin(lat, lon) {
    if (!mCfg) return;
    if (!pin) {
      pin = L.circleMarker([lat, lon], {
        radius: 7,
        color: '#e8590c',
        fillColor: '#e8590c',
        weight: 2,
        fillOpacity: 0.85,
      }).addTo(mCfg);
    } else {
      pin.setLatLng([lat, lon]);
    }
    const inLat = $('inLat');
    const inLon = $('inLon');
    if (inLat) inLat.value = lat.toFixed(4);
    if (inLon) inLon.value = lon.toFixed(4);
  }

  function montarYMedir() {
    montarMapaCfg();
    for (const ms of [60, 250, 700]) {
      setTimeout(function () {
        montarMapaCfg();
        medirCfg();
      }, ms);
    }
  }

  window.__mapaCfgRefrescar = function () {
    if (mCfg) medirCfg();
    else montarMapaCfg();
  };

  // The map follows the coordinate fields once the settings view has filled
  // them (its listeners on the same controls run first). The fields are read
  // as "Guardar" reads them, so a decimal comma works here too.
  function seguirCampos() {
    const inLat = $('inLat');
    const inLon = $('inLon');
    if (!inLat || !inLon || !mCfg) return;
    const lat = leerCoordenada(inLat.value);
    const lon = leerCoordenada(inLon.value);
    if (!esNum(lat) || !esNum(lon)) return;
    mCfg.setView([lat, lon], 12);
    colocarPin(lat, lon);
  }
  const selCiudad = $('selCiudad');
  if (selCiudad) selCiudad.addEventListener('change', function () { setTimeout(seguirCampos, 30); });
  const btnGeo = $('btnGeo');
  if (btnGeo) btnGeo.addEventListener('click', function () { setTimeout(seguirCampos, 900); });

  const pintarConfigBase = window.pintarConfig;
  window.pintarConfig = function () {
    pintarConfigBase.apply(this, arguments);
    montarMapaCfg();
    if (mCfg) setTimeout(medirCfg, 120);
  };

  // A map measured while its container was hidden loads no tiles: re-measure
  // whenever the settings view shows.
  const vConfig = $('vConfig');
  if (vConfig) {
    new MutationObserver(function () {
      if (!vConfig.classList.contains('oculto')) montarYMedir();
    }).observe(vConfig, { attributes: true, attributeFilter: ['class'] });
    if (!vConfig.classList.contains('oculto')) montarYMedir();
  }
})();
