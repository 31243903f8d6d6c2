// The atlas page: the world's pictures in Leaflet's plain coordinates (one unit a tile, y
// downwards), the tile under the pointer as the editor's "T" takes it, the NPC, egg and
// container markers, the search over NPC and shape names, and the place and zoom kept in the
// address. Everything the game names comes from atlas-data.js and is set as text, never as HTML.
(function () {
  'use strict';

  var data = window.TARVELIN_ATLAS;
  var WORLD = 3072, REGION = 256, CHUNK = 16, REGIONS = 12;
  var TOP = 7;  // eight pixels a tile, the game's own scale
  var LISTED = 50;  // search results of each kind

  function hex(v, digits) {
    var s = v.toString(16).toUpperCase();
    while (s.length < digits) s = '0' + s;
    return s;
  }
  function el(tag, text, className) {
    var e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (className) e.className = className;
    return e;
  }
  function shapeName(shape) {
    var s = data.shapes[shape];
    return s && s[0] ? s[0] : 'shape ' + shape;
  }
  function tileText(x, y) { return 'X=' + hex(x, 3) + ' Y=' + hex(y, 3); }
  function centreOf(x, y) { return L.latLng(y + 0.5, x + 0.5); }

  // At zoom z a tile is 2^z / 16 pixels: zoom 0 is one pixel a chunk.
  var crs = L.extend({}, L.CRS.Simple, { transformation: new L.Transformation(1 / CHUNK, 0, 1 / CHUNK, 0) });
  var world = L.latLngBounds([0, 0], [WORLD, WORLD]);
  var map = L.map('map', { crs: crs, minZoom: 0, maxZoom: TOP, preferCanvas: true, zoomControl: true });
  var pictures = L.tileLayer('tiles/{z}/{x}/{y}.png', {
    tileSize: 256, minZoom: 0, maxZoom: TOP, bounds: world, noWrap: true,
    attribution: 'Tarvelin atlas of ' + data.edition + ', lift limit ' + data.lift
  }).addTo(map);
  pictures.on('load', function () { document.body.setAttribute('data-tiles-loaded', '1'); });
  pictures.on('loading', function () { document.body.removeAttribute('data-tiles-loaded'); });
  map.attributionControl.setPrefix(false);

  // ---- The place in the address: #zoom/X/Y, the tile at the centre in hexadecimal.

  function placeFromAddress() {
    var m = /^#(\d+)\/([0-9A-Fa-f]{1,3})\/([0-9A-Fa-f]{1,3})$/.exec(window.location.hash);
    if (!m) return null;
    var z = Math.min(TOP, parseInt(m[1], 10)), x = parseInt(m[2], 16), y = parseInt(m[3], 16);
    if (x >= WORLD || y >= WORLD) return null;
    return { z: z, x: x, y: y };
  }
  function showAddressPlace() {
    var p = placeFromAddress();
    if (!p) return false;
    map.setView(centreOf(p.x, p.y), p.z, { animate: false });
    return true;
  }
  var shownAddress = '';
  map.on('moveend', function () {
    var c = map.getCenter();
    var x = Math.min(WORLD - 1, Math.max(0, Math.floor(c.lng))), y = Math.min(WORLD - 1, Math.max(0, Math.floor(c.lat)));
    shownAddress = '#' + map.getZoom() + '/' + hex(x, 3) + '/' + hex(y, 3);
    if (window.location.hash !== shownAddress) window.history.replaceState(null, '', shownAddress);
  });
  window.addEventListener('hashchange', function () {
    if (window.location.hash !== shownAddress) showAddressPlace();
  });
  if (!showAddressPlace()) map.fitBounds(world);

  // ---- The tile under the pointer, with its region, chunk and chunk template.

  var Pointer = L.Control.extend({
    options: { position: 'bottomleft' },
    onAdd: function () {
      this._div = el('div', 'X=    Y=', 'atlas-panel');
      this._div.id = 'atlas-pointer';
      return this._div;
    },
    show: function (x, y) {
      var d = this._div;
      if (x < 0 || y < 0 || x >= WORLD || y >= WORLD) {
        d.textContent = 'outside the world';
        return;
      }
      var region = Math.floor(y / REGION) * REGIONS + Math.floor(x / REGION);
      var cx = Math.floor(x / CHUNK) % CHUNK, cy = Math.floor(y / CHUNK) % CHUNK;
      var template = data.templates[region * CHUNK * CHUNK + cy * CHUNK + cx];
      d.textContent = tileText(x, y) + '  region ' + hex(region, 2) + '  chunk ' + hex(cx, 1) + ',' + hex(cy, 1) +
        '  template ' + hex(template, 3);
    }
  });
  var pointer = new Pointer().addTo(map);
  map.on('mousemove', function (e) { pointer.show(Math.floor(e.latlng.lng), Math.floor(e.latlng.lat)); });

  // ---- Markers

  function contentsList(list) {
    var ul = el('ul');
    list.forEach(function (c) {
      var li = el('li', shapeName(c[0]));
      if (c[1]) li.appendChild(contentsList(c[1]));
      ul.appendChild(li);
    });
    return ul;
  }
  function popup(title, rows, contents, contentsTitle, place) {
    var div = el('div', undefined, 'atlas-popup');
    div.appendChild(el('h3', title));
    var table = el('table');
    rows.forEach(function (r) {
      var tr = el('tr');
      tr.appendChild(el('td', r[0]));
      tr.appendChild(el('td', r[1]));
      table.appendChild(tr);
    });
    table.appendChild((function () {
      var tr = el('tr');
      tr.appendChild(el('td', 'Tile'));
      tr.appendChild(el('td', tileText(place.x, place.y) + ' lift ' + place.z));
      return tr;
    })());
    div.appendChild(table);
    if (contents && contents.length) {
      div.appendChild(el('div', contentsTitle));
      div.appendChild(contentsList(contents));
    }
    return div;
  }
  function markers(list, colour, content) {
    var layer = L.layerGroup();
    list.forEach(function (m) {
      L.circleMarker(centreOf(m.x, m.y), { radius: 5, color: '#000', weight: 1, fillColor: colour, fillOpacity: 0.9 })
        .bindPopup(function () { return content(m); })
        .addTo(layer);
    });
    return layer;
  }
  var npcs = markers(data.npcs, '#ffd700', function (n) {
    return popup('NPC ' + n.n + ' ' + n.name, [['Shape', shapeName(n.shape)]], n.inv, 'Inventory:', n);
  });
  var eggs = markers(data.eggs, '#ff4fd8', function (e) {
    return popup(e.kind, [['Shape', shapeName(e.shape)]].concat(e.fields), null, '', e);
  });
  var containers = markers(data.containers, '#4fc3ff', function (c) {
    return popup(shapeName(c.shape), [], c.inside, 'Contents:', c);
  });
  npcs.addTo(map);
  L.control.layers(null, { 'NPCs': npcs, 'Eggs': eggs, 'Containers': containers }, { collapsed: false }).addTo(map);

  // ---- Search by NPC name and shape name; a click on a place flies there.

  function flyTo(x, y) { map.flyTo(centreOf(x, y), TOP); }
  function placeItem(text, x, y) {
    var li = el('li', text);
    li.addEventListener('click', function (ev) {
      ev.stopPropagation();
      flyTo(x, y);
    });
    return li;
  }
  var Search = L.Control.extend({
    options: { position: 'topright' },
    onAdd: function () {
      var div = el('div', undefined, 'atlas-panel atlas-search');
      var input = el('input');
      input.type = 'search';
      input.placeholder = 'NPC or shape name';
      input.id = 'atlas-search';
      var results = el('ul', undefined, 'atlas-results');
      results.id = 'atlas-results';
      div.appendChild(input);
      div.appendChild(results);
      input.addEventListener('input', function () { search(input.value, results); });
      L.DomEvent.disableClickPropagation(div);
      L.DomEvent.disableScrollPropagation(div);
      return div;
    }
  });
  function search(text, results) {
    results.textContent = '';
    var q = text.trim().toLowerCase();
    if (!q) return;
    var found = 0;
    data.npcs.forEach(function (n) {
      if (n.name.toLowerCase().indexOf(q) < 0 || found >= LISTED) return;
      ++found;
      results.appendChild(placeItem('NPC ' + n.n + ' ' + n.name + '  ' + tileText(n.x, n.y), n.x, n.y));
    });
    var shapes = 0;
    Object.keys(data.shapes).forEach(function (shape) {
      var s = data.shapes[shape];
      if (!s[0] || s[0].toLowerCase().indexOf(q) < 0 || shapes >= LISTED) return;
      ++shapes;
      var li = el('li', s[0] + ' (shape ' + shape + '): ' + s[1] + (s[1] === 1 ? ' place' : ' places'));
      var places = el('ul', undefined, 'atlas-places');
      li.addEventListener('click', function () {
        if (places.childNodes.length) {
          places.textContent = '';
          return;
        }
        s[2].forEach(function (t) {
          var x = t % WORLD, y = Math.floor(t / WORLD);
          places.appendChild(placeItem(tileText(x, y), x, y));
        });
        if (s[1] > s[2].length) places.appendChild(el('li', '... and ' + (s[1] - s[2].length) + ' more', 'atlas-note'));
      });
      li.appendChild(places);
      results.appendChild(li);
    });
    if (!found && !shapes) results.appendChild(el('li', 'Nothing found', 'atlas-note'));
  }
  new Search().addTo(map);
}());
