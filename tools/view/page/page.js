// gatesim-view's page: draws the net that the engine (gatesim's loader and EvaluateNet in
// WebAssembly) loaded, and shows its values. Every name and line of a file reaches the page as a
// text node or an attribute value, never as markup.
'use strict';

(function () {
  const svgNS = 'http://www.w3.org/2000/svg';
  const $ = (id) => document.getElementById(id);

  function svg(tag, attributes, parent) {
    const node = document.createElementNS(svgNS, tag);
    for (const [k, v] of Object.entries(attributes || {})) node.setAttribute(k, v);
    if (parent) parent.appendChild(node);
    return node;
  }
  function html(tag, attributes, parent, text) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attributes || {})) node.setAttribute(k, v);
    if (text !== undefined) node.textContent = text;
    if (parent) parent.appendChild(node);
    return node;
  }
  function svgText(parent, x, y, text, cls, anchor) {
    const node = svg('text', { x, y, class: cls || '', 'text-anchor': anchor || 'start' }, parent);
    node.textContent = text;
    return node;
  }

  let resolveReady, rejectReady;
  const ready = new Promise((resolve, reject) => { resolveReady = resolve; rejectReady = reject; });

  // Larger nets are drawn as the fan-in cone of one output: c3540 (2,035 gates) is drawn whole in
  // about 5 s, c6288 (4,544) took 26 s (bench/README.md).
  const kLargeNet = 2500;
  // So are descriptions of more bytes than this, whatever their gates: their text alone is more than
  // a page holds at ease.
  const kLargeBytes = 64 * 1024 * 1024;
  const kinds = ['not', 'and', 'or', 'xor', 'sub'];
  const useNames = ['primary input', 'gate line', 'gate input', 'gate output', 'end of gate', 'net output',
    'end of net', 'ignored'];
  const ignoredWhy = ['', 'the first line is never examined', 'an element the format does not have',
    'means nothing in the section it stands in', 'after the </net> that ended reading: never examined'];

  const bytesOf = (b64) => {
    const s = atob(b64);
    const a = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) a[i] = s.charCodeAt(i);
    return a;
  };
  const utf8 = new TextDecoder('utf-8');
  const textOf = (b64) => utf8.decode(bytesOf(b64));

  const state = {
    api: null,
    structure: null,
    files: [],          // [name, bytes]
    top: '',
    vectors: null,      // bytes
    findings: [],
    loadError: '',
    expanded: new Set(),  // "net:gate" of the sub-network gates drawn open
    step: null,           // null: settled; k: the values after pass k (0: before the first)
    playing: null,
    coneOutput: -1,
    large: false,
    drawn: null,          // what the last drawing made: elements to update
    selectedGateLine: null,
    vectorRow: -1,
    vectorLines: [],
    vectorResultLines: [],
    table: null,          // a test table's bytes
    tableName: '',
    tableResults: null,   // what the engine found of each row
  };

  // ---- the net as ELK's graph ----

  const gateKey = (net, g) => net.net + ':' + g;

  // Room for a name and its value, so that a terminal's box holds all of its text.
  function labelWidth(name) { return Math.max(70, 7 * [...name].length + 34); }

  function pinSize(count) { return Math.max(30, 16 * count + 8); }

  // The gates of net to draw: all, or those of the chosen output's cone in a large top net.
  function gatesToDraw(net) {
    if (!(state.large && net.net === 0)) return net.gates.map((_, g) => g);
    if (state.coneOutput < 0) return [];
    const drivers = driversOf(net);
    const keep = new Set();
    const seen = new Set();
    const stack = [net.outputs[state.coneOutput].wire];
    while (stack.length) {
      const w = stack.pop();
      if (w < 0 || seen.has(w)) continue;
      seen.add(w);
      for (const d of drivers.get(w) || []) {
        if (keep.has(d.gate)) continue;
        keep.add(d.gate);
        for (const i of net.gates[d.gate].in) stack.push(i);
      }
    }
    // A cone as large as a net the page does not draw whole is not drawn either: laying it out
    // would freeze the tab.
    if (keep.size > kLargeNet) { state.coneTooLarge = keep.size; return []; }
    return [...keep].sort((a, b) => a - b);
  }

  // wire -> [{gate, pin}] of the gate outputs that drive it.
  function driversOf(net) {
    const drivers = new Map();
    net.gates.forEach((gate, g) => {
      const count = gate.kind === 4 ? gate.out.length : Math.min(1, gate.out.length);
      for (let pin = 0; pin < count; pin++) {
        const w = gate.out[pin];
        if (!drivers.has(w)) drivers.set(w, []);
        drivers.get(w).push({ gate: g, pin });
      }
    });
    return drivers;
  }

  // Builds the ELK nodes and edges of net inside container. terminals: for the top net, the input
  // and output nodes' ports; for an open sub-network, its gate's own ports.
  function buildNet(net, container, edges, meta, terminals) {
    const prefix = 'n' + net.net;
    const drawn = gatesToDraw(net);
    const drawnSet = new Set(drawn);
    const readers = new Map();
    const addReader = (w, port) => { if (!readers.has(w)) readers.set(w, []); readers.get(w).push(port); };
    for (const g of drawn) {
      const gate = net.gates[g];
      const id = prefix + 'g' + g;
      const open = gate.kind === 4 && gate.sub && state.expanded.has(gateKey(net, g));
      const pins = Math.max(gate.in.length, gate.out.length, 1);
      const node = { id, ports: [], labels: [] };
      if (open) {
        node.layoutOptions = { 'elk.portConstraints': 'FIXED_ORDER', 'elk.padding': '[top=24,left=24,bottom=12,right=24]' };
        node.children = [];
        node.edges = [];
      } else {
        const width = gate.kind === 4 ? Math.max(90, 7 * [...gate.type].length + 16) : state.boxes ? 60 : 44;
        node.width = width;
        node.height = pinSize(pins);
        node.layoutOptions = { 'elk.portConstraints': 'FIXED_POS' };
      }
      const n = gate.in.length, m = gate.out.length;
      gate.in.forEach((w, i) => {
        const port = { id: id + '.i' + i, width: 1, height: 1, layoutOptions: { 'elk.port.side': 'WEST', 'elk.port.index': String(n - i) } };
        if (!open) { port.x = -1; port.y = (i + 1) * node.height / (n + 1); }
        node.ports.push(port);
        addReader(w, port.id);
      });
      gate.out.forEach((w, i) => {
        const port = { id: id + '.o' + i, width: 1, height: 1, layoutOptions: { 'elk.port.side': 'EAST', 'elk.port.index': String(i) } };
        if (!open) { port.x = node.width; port.y = (i + 1) * node.height / (m + 1); }
        node.ports.push(port);
      });
      meta.nodes[id] = { net, gate: g, open };
      container.push(node);
      if (open) {
        const subTerminals = {
          inputs: gate.in.map((_, i) => id + '.i' + i),
          outputs: gate.out.map((_, j) => id + '.o' + j),
        };
        buildNet(gate.sub, node.children, node.edges, meta, subTerminals);
      }
    }
    for (const [j, output] of net.outputs.entries()) {
      if (terminals.outputs[j]) addReader(output.wire, terminals.outputs[j]);
    }
    const drivers = driversOf(net);
    for (const [w, ports] of readers) {
      let sources = [];
      if (w >= 0 && w < net.inputs && terminals.inputs[w]) sources.push(terminals.inputs[w]);
      for (const d of drivers.get(w) || []) if (drawnSet.has(d.gate)) sources.push(prefix + 'g' + d.gate + '.o' + d.pin);
      if (sources.length === 0) {
        // A wire nothing drives: a stub of its own, so that its unknown value shows where it starts.
        const id = prefix + 'u' + (w < 0 ? 'none' : w);
        container.push({ id, width: 60, height: 20, ports: [{ id: id + '.o', width: 1, height: 1, x: 60, y: 10 }],
          layoutOptions: { 'elk.portConstraints': 'FIXED_POS' } });
        meta.nodes[id] = { net, undriven: w };
        sources = [id + '.o'];
      }
      for (const source of sources)
        for (const target of ports) {
          const edgeId = 'e' + meta.edgeCount++;
          edges.push({ id: edgeId, sources: [source], targets: [target] });
          meta.edges[edgeId] = { net, wire: w };
        }
    }
  }

  function buildGraph() {
    const top = state.structure.top;
    state.coneTooLarge = 0;
    const root = {
      id: 'root',
      layoutOptions: {
        'elk.algorithm': 'layered', 'elk.direction': 'RIGHT', 'elk.edgeRouting': 'ORTHOGONAL',
        'elk.layered.spacing.nodeNodeBetweenLayers': '40', 'elk.spacing.nodeNode': '20',
      },
      children: [], edges: [],
    };
    // One layout across the levels only when a sub-network is open: it costs time on a large net.
    if (state.expanded.size) root.layoutOptions['elk.hierarchyHandling'] = 'INCLUDE_CHILDREN';
    const meta = { nodes: {}, edges: {}, edgeCount: 0 };
    const terminals = { inputs: [], outputs: [] };
    const cone = state.large ? coneInputs(top) : null;
    for (let k = 0; k < top.inputs; k++) {
      if (cone && !cone.has(k)) continue;
      const id = 'in' + k;
      const width = labelWidth(wireName(top, k));
      root.children.push({ id, width, height: 24, ports: [{ id: id + '.o', width: 1, height: 1, x: width, y: 12 }],
        layoutOptions: { 'elk.portConstraints': 'FIXED_POS', 'elk.layered.layering.layerConstraint': 'FIRST' } });
      meta.nodes[id] = { input: k };
      terminals.inputs[k] = id + '.o';
    }
    top.outputs.forEach((output, j) => {
      if (state.large && j !== state.coneOutput) return;
      const id = 'out' + j;
      root.children.push({ id, width: labelWidth(output.name), height: 24, ports: [{ id: id + '.i', width: 1, height: 1, x: -1, y: 12 }],
        layoutOptions: { 'elk.portConstraints': 'FIXED_POS', 'elk.layered.layering.layerConstraint': 'LAST' } });
      meta.nodes[id] = { output: j };
      terminals.outputs[j] = id + '.i';
    });
    buildNet(top, root.children, root.edges, meta, terminals);
    return { root, meta };
  }

  function coneInputs(top) {
    const inputs = new Set();
    if (state.coneOutput < 0) return inputs;
    const w0 = top.outputs[state.coneOutput].wire;
    if (w0 >= 0 && w0 < top.inputs) inputs.add(w0);
    for (const g of gatesToDraw(top)) for (const w of top.gates[g].in) if (w < top.inputs) inputs.add(w);
    return inputs;
  }

  // ---- drawing ----

  function gateShape(group, kind, w, h, boxes, label) {
    if (boxes || kind === 4) {
      svg('rect', { x: 0, y: 0, width: w, height: h, rx: 3, class: 'gate-body' }, group);
      svgText(group, w / 2, 12, label, 'gate-label', 'middle');
      return;
    }
    const body = { class: 'gate-body' };
    if (kind === 1) {
      svg('path', { ...body, d: `M0,0 H${w / 2} A${w / 2},${h / 2} 0 0 1 ${w / 2},${h} H0 Z` }, group);
    } else if (kind === 2 || kind === 3) {
      const x0 = kind === 3 ? 6 : 0;
      svg('path', { ...body, d: `M${x0},0 Q${x0 + w * 0.3},${h / 2} ${x0},${h} Q${w * 0.7},${h} ${w},${h / 2} Q${w * 0.7},0 ${x0},0 Z` }, group);
      if (kind === 3) svg('path', { class: 'gate-body', fill: 'none', d: `M0,0 Q${w * 0.3},${h / 2} 0,${h}`, style: 'fill:none' }, group);
    } else {
      svg('path', { ...body, d: `M0,${h / 2 - 12} L${w - 8},${h / 2} L0,${h / 2 + 12} Z` }, group);
      svg('circle', { ...body, cx: w - 4, cy: h / 2, r: 4 }, group);
    }
  }

  function wireName(net, w) {
    if (w < 0) return '(no wire)';
    return net.wires[w] || ('wire ' + w);
  }

  function draw(layout, meta) {
    const world = $('world');
    world.replaceChildren();
    // Open sub-networks lie under the wires that run inside them.
    const boxesLayer = svg('g', {}, world);
    const edgesLayer = svg('g', {}, world);
    const nodesLayer = svg('g', {}, world);
    const drawn = { wires: [], inputs: [], outputs: [], gates: [], pins: [] };

    // Shapes and edges are placed relative to the node that holds them.
    const drawNode = (node, ox, oy) => {
      const info = meta.nodes[node.id];
      const group = svg('g', { transform: `translate(${ox + node.x},${oy + node.y})` }, info.open ? boxesLayer : nodesLayer);
      if (info.input !== undefined) {
        const k = info.input;
        const name = wireName(state.structure.top, k);
        group.setAttribute('class', 'terminal input');
        group.setAttribute('data-input', name);
        svg('rect', { x: 0, y: 0, width: node.width, height: node.height, rx: 12, class: 'gate-body' }, group);
        svgText(group, 8, 16, name);
        const value = svgText(group, node.width - 8, 16, '', 'value-text', 'end');
        svg('title', {}, group).textContent = 'input ' + name + ': click to cycle 0, 1, unknown';
        group.addEventListener('click', () => cycleInput(k));
        drawn.inputs.push({ group, value, wire: k });
      } else if (info.output !== undefined) {
        const output = state.structure.top.outputs[info.output];
        group.setAttribute('class', 'terminal output');
        group.setAttribute('data-output', output.name);
        svg('path', { d: `M0,0 H${node.width - 10} L${node.width},${node.height / 2} L${node.width - 10},${node.height} H0 Z`, class: 'gate-body' }, group);
        svgText(group, 14, 16, output.name);
        const value = svgText(group, 6, 16, '', 'value-text', 'end');
        value.setAttribute('x', node.width - 14);
        group.addEventListener('click', () => {
          if (group.getAttribute('data-value') === '2') whyOf(state.structure.top, output.name, output.name);
          else showSourceLine(state.structure.top, output.line);
        });
        drawn.outputs.push({ group, value, j: info.output });
      } else if (info.undriven !== undefined) {
        group.setAttribute('class', 'gate undriven');
        svgText(group, 0, 14, '? ' + wireName(info.net, info.undriven));
      } else {
        const gate = info.net.gates[info.gate];
        const label = gate.kind === 4 ? gate.type : kinds[gate.kind];
        const classes = 'gate' + (gate.kind === 4 ? ' subnet' : '') + (info.open ? ' open' : '');
        group.setAttribute('class', classes);
        group.setAttribute('data-gate', String(info.gate));
        group.setAttribute('data-net', String(info.net.net));
        group.setAttribute('data-line', String(gate.line));
        const title = svg('title', {}, group);
        title.textContent = label + ' gate, line ' + gate.line + (gate.kind === 4 ? (info.open ? ' (click to close)' : ' (click to open)') : '');
        gateShape(group, gate.kind, node.width, node.height, state.boxes || info.open, label);
        if (gate.kind === 4 && !info.open) {
          // The sub-network's pin names, as its file names its inputs and outputs.
          gate.in.forEach((_, i) => {
            if (gate.sub && i < gate.sub.inputs) svgText(group, 4, (i + 1) * node.height / (gate.in.length + 1) + 3, wireName(gate.sub, i), 'pin-label');
          });
          gate.out.forEach((_, j) => {
            if (gate.sub && j < gate.sub.outputs.length) svgText(group, node.width - 4, (j + 1) * node.height / (gate.out.length + 1) + 3, gate.sub.outputs[j].name, 'pin-label', 'end');
          });
        }
        group.addEventListener('click', (event) => {
          event.stopPropagation();
          if (gate.kind === 4 && gate.sub) {
            const key = gateKey(info.net, info.gate);
            if (state.expanded.has(key)) state.expanded.delete(key); else state.expanded.add(key);
            showSourceLine(info.net, gate.line);
            redraw();
          } else {
            showSourceLine(info.net, gate.line);
          }
        });
        drawn.gates.push({ group, net: info.net, gate: info.gate });
      }
      for (const child of node.children || []) drawNode(child, ox + node.x, oy + node.y);
    };
    for (const child of layout.children || []) drawNode(child, 0, 0);

    const drawEdges = (node, ox, oy) => {
      for (const edge of node.edges || []) {
        const info = meta.edges[edge.id];
        for (const section of edge.sections || []) {
          let d = `M${ox + section.startPoint.x},${oy + section.startPoint.y}`;
          for (const p of section.bendPoints || []) d += ` L${ox + p.x},${oy + p.y}`;
          d += ` L${ox + section.endPoint.x},${oy + section.endPoint.y}`;
          const name = wireName(info.net, info.wire);
          const path = svg('path', { d, class: 'wire', 'data-wire': name, 'data-net': String(info.net.net) }, edgesLayer);
          svg('title', {}, path).textContent = name;
          path.addEventListener('click', (event) => {
            event.stopPropagation();
            const value = path.getAttribute('data-value');
            if (value === '2') { whyOf(info.net, name, null); return; }
            clearWhy();
            showTab('why');
            $('why').replaceChildren();
            html('p', {}, $('why'), "'" + name + "' is " + value + '.');
          });
          drawn.wires.push({ path, net: info.net, wire: info.wire });
        }
      }
      for (const child of node.children || []) drawEdges(child, ox + child.x, oy + child.y);
    };
    drawEdges(layout, 0, 0);
    state.drawn = drawn;
    state.bounds = { width: layout.width || 100, height: layout.height || 100 };
  }

  // ---- values ----

  // While stepping, an open sub-network shows its own wires as the engine recorded them after the
  // pass (before the first: not yet evaluated, unknown); a hierarchy too large to record shows the
  // values its last evaluation left.
  function valuesOf(net) {
    if (state.step !== null) {
      if (net.net === 0) return state.api.passValues(state.step);
      const nested = state.api.passNestedValues(state.step, net.net);
      if (nested) return nested;
    }
    return state.api.values(net.net);
  }

  function outputValue(net, values, j) {
    const w = net.outputs[j].wire;
    return w < 0 ? 2 : values[w];
  }

  function paint() {
    const drawn = state.drawn;
    if (!drawn) return;
    const cache = new Map();
    const values = (net) => { if (!cache.has(net.net)) cache.set(net.net, valuesOf(net)); return cache.get(net.net); };
    const top = state.structure.top;
    for (const item of drawn.wires) {
      const v = item.wire < 0 ? 2 : values(item.net)[item.wire];
      const value = String(v);
      if (item.path.getAttribute('data-value') !== value) {
        item.path.setAttribute('data-value', value);
        item.path.setAttribute('class', 'wire v' + (v === 0 || v === 1 ? v : 2));
      }
    }
    for (const item of drawn.inputs) {
      const v = state.api.input(item.wire);
      item.value.textContent = String(v);
      item.group.setAttribute('data-value', String(v));
      item.group.setAttribute('class', 'terminal input v' + v);
    }
    for (const item of drawn.outputs) {
      const v = outputValue(top, values(top), item.j);
      item.value.textContent = String(v);
      item.group.setAttribute('data-value', String(v));
      item.group.setAttribute('class', 'terminal output v' + (v === 0 || v === 1 ? v : 2));
    }
    const actedOf = new Map();
    const acted = (net) => {
      if (!actedOf.has(net)) actedOf.set(net, new Set(state.step ? state.api.passActed(state.step, net) || [] : []));
      return actedOf.get(net);
    };
    for (const item of drawn.gates) item.group.classList.toggle('acted', acted(item.net.net).has(item.gate));
    $('result-line').textContent = state.api.resultLine();
    $('vector-line').textContent = vectorLineText();
    const passes = state.api.passCount();
    const end = state.api.settleEnd();
    const why = { 'outputs known': 'every output known', 'a pass changed nothing': 'stopped: a pass left every unknown wire unknown',
      'pass limit': 'stopped at the limit of passes' }[end];
    $('pass-label').textContent = (state.step === null ? 'settled' : state.step === 0 ? 'before the first pass' : 'after pass ' + state.step) +
      ' \u2014 ' + passes + ' pass' + (passes === 1 ? '' : 'es') + ', ' + why;
  }

  // The vector line that gives the inputs as they stand: a character each up to the first unknown,
  // which a line can give only by ending there.
  function vectorLineText() {
    const top = state.structure.top;
    let line = '';
    let ended = false;
    for (let k = 0; k < top.inputs; k++) {
      const v = state.api.input(k);
      if (v === 2) { ended = true; continue; }
      if (ended) return '(no vector line gives these inputs: a known input after an unknown one)';
      line += v === 0 ? '0' : '1';
    }
    return line === '' && top.inputs > 0 ? '(empty line)' : line;
  }

  function settleChanged() {
    stopPlaying();
    clearWhy();
    $('why').replaceChildren();
    state.step = null;
    paint();
  }

  function cycleInput(k) {
    const v = state.api.input(k);
    state.api.setInput(k, v === 0 ? 1 : v === 1 ? 2 : 0);
    settleChanged();
  }

  // ---- layout ----

  let elk = null;
  async function redraw() {
    const { root, meta } = buildGraph();
    const note = $('cone-note');
    note.textContent = state.coneTooLarge
      ? `The cone of '${state.structure.top.outputs[state.coneOutput].name}' has ${state.coneTooLarge} gates, more than the page draws (${kLargeNet}): pick another output.`
      : '';
    const layout = await elk.layout(root);
    draw(layout, meta);
    paint();
    fit();
  }

  function fit() {
    const b = state.bounds;
    state.viewBox = { x: -10, y: -10, w: b.width + 20, h: b.height + 20 };
    applyViewBox();
  }
  function applyViewBox() {
    const v = state.viewBox;
    $('schematic').setAttribute('viewBox', `${v.x} ${v.y} ${v.w} ${v.h}`);
  }

  function setUpZoomAndPan() {
    const canvas = $('schematic');
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const v = state.viewBox;
      const rect = canvas.getBoundingClientRect();
      const scale = event.deltaY > 0 ? 1.15 : 1 / 1.15;
      const mx = v.x + (event.clientX - rect.left) / rect.width * v.w;
      const my = v.y + (event.clientY - rect.top) / rect.height * v.h;
      state.viewBox = { x: mx - (mx - v.x) * scale, y: my - (my - v.y) * scale, w: v.w * scale, h: v.h * scale };
      applyViewBox();
    }, { passive: false });
    let drag = null;
    canvas.addEventListener('pointerdown', (event) => { drag = { x: event.clientX, y: event.clientY, v: { ...state.viewBox } }; });
    window.addEventListener('pointerup', () => { drag = null; });
    canvas.addEventListener('pointermove', (event) => {
      if (!drag) return;
      const rect = canvas.getBoundingClientRect();
      const v = drag.v;
      state.viewBox = { ...v, x: v.x - (event.clientX - drag.x) / rect.width * v.w, y: v.y - (event.clientY - drag.y) / rect.height * v.h };
      applyViewBox();
    });
  }

  // ---- passes ----

  function step(k) {
    const passes = state.api.passCount();
    state.step = Math.max(0, Math.min(passes, k));
    paint();
    // The open sub-networks' gates that acted too, by their nets' numbers, as the engine tells them.
    const nested = {};
    for (const item of state.drawn ? state.drawn.gates : [])
      if (item.net.net !== 0 && !(item.net.net in nested)) nested[item.net.net] = state.api.passActed(state.step, item.net.net);
    return { pass: state.step, passes, acted: state.api.passActed(state.step), nestedActed: nested };
  }
  function stopPlaying() {
    if (state.playing) { clearInterval(state.playing); state.playing = null; $('step-play').textContent = '\u25B6'; }
  }
  function setUpSteps() {
    $('step-first').onclick = () => { stopPlaying(); step(0); };
    $('step-back').onclick = () => { stopPlaying(); step((state.step === null ? state.api.passCount() : state.step) - 1); };
    $('step-next').onclick = () => { stopPlaying(); if (state.step !== null) step(state.step + 1); };
    $('step-last').onclick = () => { stopPlaying(); state.step = null; paint(); };
    $('step-play').onclick = () => {
      if (state.playing) { stopPlaying(); return; }
      step(0);
      $('step-play').textContent = '\u2016';
      state.playing = setInterval(() => {
        if (state.step >= state.api.passCount()) { stopPlaying(); state.step = null; paint(); return; }
        step(state.step + 1);
      }, 700);
    };
  }

  // ---- the source ----

  function fileRecord(name) { return state.structure.files.find((f) => f.name === name); }

  // A long file is shown a window of lines at a time, around the line asked for: a row of the page
  // for every line of a file of millions would freeze it.
  const kSourceWindow = 4000;

  function showSource(name, around) {
    const select = $('source-file');
    select.value = name;
    const box = $('source');
    box.replaceChildren();
    const record = fileRecord(name);
    let lines = record ? record.lines : [];
    if (lines.length > kSourceWindow) {
      let at = 0;
      while (at < lines.length && lines[at][0] < (around || 1)) at++;
      const first = Math.max(0, Math.min(lines.length - kSourceWindow, at - kSourceWindow / 2));
      const all = lines;
      lines = all.slice(first, first + kSourceWindow);
      const bar = html('div', { class: 'source-window' }, box);
      const earlier = html('button', { id: 'source-earlier' }, bar, '\u25B2 earlier');
      html('span', { id: 'source-range' }, bar, ` lines ${lines[0][0]}\u2013${lines[lines.length - 1][0]} of ${all[all.length - 1][0]} `);
      const later = html('button', { id: 'source-later' }, bar, 'later \u25BC');
      earlier.disabled = first === 0;
      later.disabled = first + kSourceWindow >= all.length;
      earlier.onclick = () => showSource(name, all[Math.max(0, first - kSourceWindow / 2)][0]);
      later.onclick = () => showSource(name, all[Math.min(all.length - 1, first + kSourceWindow + kSourceWindow / 2)][0]);
    }
    const findings = state.findings.filter((f) => f.file === name);
    const byLine = new Map();
    for (const f of findings) { if (!byLine.has(f.line)) byLine.set(f.line, []); byLine.get(f.line).push(f); }
    const errors = new Map();
    for (const failure of state.structure.failures || []) if (failure.file === name) errors.set(failure.line, failure.message);
    for (const line of lines) {
      const [number, use, ignored, , raw] = line;
      const row = html('div', { class: 'src-line', 'data-line': String(number) }, box);
      html('span', { class: 'no' }, row, String(number));
      const textNode = html('span', { class: 'text' }, row, raw);
      row.title = useNames[use] + (use === 7 && ignoredWhy[ignored] ? ': ' + ignoredWhy[ignored] : '');
      if (use === 7) row.classList.add('ignored');
      if (errors.has(number)) {
        row.classList.add('error');
        html('div', { class: 'finding-note' }, box, 'error: ' + errors.get(number));
      }
      for (const f of byLine.get(number) || []) {
        row.classList.add('finding');
        let note = f.severity + ': ' + f.message + ' [' + f.check + ']';
        for (const n of f.notes || []) if (n.line === number && n.file === name) note += '\n  note: ' + n.message;
        for (const x of f.fixits || []) note += '\n  fix: ' + JSON.stringify(x);
        html('div', { class: 'finding-note', 'data-finding': f.check }, box, note);
      }
      textNode.addEventListener('click', () => selectGateOfLine(name, number));
    }
  }

  function showSourceLine(net, line) {
    showTab('source');
    showSource(net.file, line);
    for (const row of document.querySelectorAll('.src-line.selected')) row.classList.remove('selected');
    const row = document.querySelector(`.src-line[data-line="${Number(line)}"]`);
    if (row) { row.classList.add('selected'); row.scrollIntoView({ block: 'center' }); }
  }

  function selectGateOfLine(file, line) {
    for (const item of state.drawn.gates) {
      const gate = item.net.gates[item.gate];
      item.group.classList.toggle('selected', item.net.file === file && gate.line === line);
    }
    for (const row of document.querySelectorAll('.src-line.selected')) row.classList.remove('selected');
    const row = document.querySelector(`.src-line[data-line="${Number(line)}"]`);
    if (row) row.classList.add('selected');
  }

  // ---- why a wire is 2 ----

  // gatesim-check --explain's chains for the vector line the inputs stand for: the section of the
  // output asked for, or those whose steps name the wire; their steps marked on the schematic.
  function whyOf(net, wire, output) {
    clearWhy();
    const box = $('why');
    box.replaceChildren();
    showTab('why');
    const line = vectorLineText();
    if (!/^[01]*$/.test(line)) { html('p', {}, box, 'No vector line gives these inputs, so there is nothing to explain.'); return []; }
    const sections = [];
    for (const text of state.api.explain(line).split('\n')) {
      const header = /^(.*) is 2 because:$/.exec(text);
      if (header) sections.push({ output: header[1], header: text, steps: [] });
      else if (text.startsWith('  ') && sections.length) sections[sections.length - 1].steps.push(text.slice(2));
    }
    const quoted = "'" + wire + "'";
    let chosen = output !== null ? sections.filter((s) => s.output === output)
      : sections.filter((s) => s.steps.some((step) => step.includes(quoted)));
    if (chosen.length === 0) chosen = sections;
    if (chosen.length === 0) html('p', {}, box, quoted + ' is not on the way to an output that is 2.');
    const steps = [];
    for (const section of chosen) {
      html('div', { class: 'header' }, box, section.header);
      for (const step of section.steps) {
        const place = /^(.+?):(\d+):(\d+): (.*)$/.exec(step);
        const row = html('div', { class: 'step' }, box, step);
        if (!place) continue;
        const file = place[1], number = Number(place[2]);
        steps.push({ file, line: number, names: [...place[4].matchAll(/'([^']*)'/g)].map((m) => m[1]) });
        row.addEventListener('click', () => { const f = fileNet(file); if (f) showSourceLine(f, number); showTab('why'); });
      }
    }
    markWhy(steps);
    return steps;
  }

  function fileNet(file) {
    let found = null;
    const walk = (net) => { if (!found && net.file === file) found = net; for (const g of net.gates) if (g.sub) walk(g.sub); };
    walk(state.structure.top);
    return found;
  }

  function markWhy(steps) {
    for (const item of state.drawn.gates) {
      const line = item.net.gates[item.gate].line;
      if (steps.some((s) => s.file === item.net.file && s.line === line)) item.group.classList.add('why');
    }
    for (const item of state.drawn.wires) {
      const name = wireName(item.net, item.wire);
      if (steps.some((s) => s.file === item.net.file && s.names.includes(name))) item.path.classList.add('why');
    }
    for (const item of [...state.drawn.inputs, ...state.drawn.outputs]) {
      const name = item.group.getAttribute('data-input') || item.group.getAttribute('data-output');
      if (steps.some((s) => s.file === state.structure.top.file && s.names.includes(name))) item.group.classList.add('why');
    }
  }

  function clearWhy() {
    for (const node of document.querySelectorAll('.why')) node.classList.remove('why');
  }

  // ---- the vector file ----

  function showVectors() {
    const box = $('vector-table');
    box.replaceChildren();
    if (!state.vectors) { html('p', {}, box, 'No vector file.'); return; }
    const table = html('table', {}, box);
    const head = html('tr', {}, table);
    for (const h of ['line', 'vector', 'result']) html('th', {}, head, h);
    const shown = Math.min(state.vectorLines.length, 2000);
    for (let r = 0; r < shown; r++) {
      const row = html('tr', { class: 'row', 'data-row': String(r + 1) }, table);
      html('td', {}, row, String(r + 1));
      html('td', {}, row, state.vectorLines[r]);
      html('td', {}, row, state.vectorResultLines[r]);
      row.addEventListener('click', () => setRow(r + 1));
    }
    if (shown < state.vectorLines.length) html('p', {}, box, `… and ${state.vectorLines.length - shown} more lines (the waveform pages through them all)`);
    state.wavePage = 0;
    drawWaveform();
  }

  // A net whose wires keep their values is played from the first line to the row, as gatesim runs it.
  function setRow(r) {
    if (state.structure.resetsAll) state.api.setVector(state.vectorLines[r - 1]);
    else state.api.vectorResults(state.vectors, r);
    state.vectorRow = r;
    for (const row of document.querySelectorAll('tr.current')) row.classList.remove('current');
    const row = document.querySelector(`#vector-table tr[data-row="${r}"]`);
    if (row) row.classList.add('current');
    settleChanged();
  }

  // The waveform strip, a page of kWavePage lines at a time; a click on a column sets its line.
  const kWavePage = 200;
  function drawWaveform() {
    const box = $('waveform');
    box.replaceChildren();
    const top = state.structure.top;
    const lines = state.vectorLines.length;
    if (lines === 0) return;
    const pages = Math.ceil(lines / kWavePage);
    state.wavePage = Math.max(0, Math.min(pages - 1, state.wavePage || 0));
    const first = state.wavePage * kWavePage;
    const columns = Math.min(kWavePage, lines - first);
    const bar = html('div', { class: 'wave-pages' }, box);
    const back = html('button', { id: 'wave-back', title: 'The lines before' }, bar, '\u25C0');
    html('span', { id: 'wave-range' }, bar, ` lines ${first + 1}\u2013${first + columns} of ${lines} `);
    const next = html('button', { id: 'wave-next', title: 'The lines after' }, bar, '\u25B6');
    back.disabled = state.wavePage === 0;
    next.disabled = state.wavePage === pages - 1;
    back.onclick = () => { state.wavePage--; drawWaveform(); };
    next.onclick = () => { state.wavePage++; drawWaveform(); };
    const signals = [];
    for (let k = 0; k < top.inputs; k++) signals.push({ name: wireName(top, k), value: (r) => {
      const line = state.vectorLines[r];
      return k < line.length ? (line[k] === '0' ? 0 : 1) : 2;
    } });
    top.outputs.forEach((o, j) => signals.push({ name: o.name, value: (r) => Number(state.vectorResultLines[r][j]) }));
    const cell = 8, rowH = 14, left = 80;
    const wave = svg('svg', { width: left + columns * cell + 4, height: signals.length * rowH + 4 }, box);
    const defs = svg('defs', {}, wave);
    const pattern = svg('pattern', { id: 'hatch', width: 4, height: 4, patternUnits: 'userSpaceOnUse', patternTransform: 'rotate(45)' }, defs);
    svg('line', { x1: 0, y1: 0, x2: 0, y2: 4, stroke: '#d7263d', 'stroke-width': 2 }, pattern);
    signals.forEach((s, i) => {
      const y = i * rowH + 2;
      svgText(wave, 0, y + 10, s.name, 'wave-name');
      for (let c = 0; c < columns; c++) {
        const r = first + c;
        const v = s.value(r);
        const h = v === 1 ? rowH - 4 : v === 0 ? 2 : rowH - 4;
        const rect = svg('rect', { x: left + c * cell, y: y + (rowH - 2 - h), width: cell - 1, height: h,
          fill: v === 0 ? '#1f3a93' : v === 1 ? '#f2b134' : 'url(#hatch)',
          'data-line': String(r + 1), 'data-signal': String(i), 'data-value': String(v) }, wave);
        rect.addEventListener('click', () => setRow(r + 1));
      }
    });
  }

  // ---- the test table ----

  // Each row as gatesim NET --test TABLE finds it: the inputs, each output's value with what the
  // row expects where that differs, failing rows in red with gatesim's failure line.
  function showTable() {
    const box = $('test-table');
    const summary = $('table-summary');
    box.replaceChildren();
    summary.replaceChildren();
    const results = state.tableResults;
    if (!results) { html('p', {}, box, 'No test table.'); return; }
    html('div', { class: 'table-name' }, summary, state.tableName);
    html('div', { class: 'table-counts' + (results.failed ? ' failed' : '') }, summary,
      results.passed + ' passed, ' + results.failed + ' failed');
    if (results.error) html('div', { class: 'table-error' }, summary, 'error: ' + results.error);
    const table = html('table', {}, box);
    const head = html('tr', {}, table);
    html('th', {}, head, 'line');
    for (const c of results.columns) html('th', { class: c.input ? 'in' : 'out' }, head, c.label);
    const shown = Math.min(results.rows.length, 2000);
    for (let r = 0; r < shown; r++) {
      const row = results.rows[r];
      const tr = html('tr', { class: 'row ' + (row.failed ? 'failed' : 'passed'), 'data-row': String(r + 1),
        'data-line': String(row.line) }, table);
      html('td', {}, tr, String(row.line) + (row.repeat ? ' #' + row.repeat : ''));
      row.cells.forEach((cell, k) => {
        if (results.columns[k].input) { html('td', { class: 'in' }, tr, cell); return; }
        const [expected, actual, differs] = cell;
        const text = actual + (expected !== actual ? ' (expected ' + expected + ')' : '');
        html('td', { class: 'out' + (differs ? ' differs' : '') }, tr, text);
      });
      if (row.failed) {
        tr.title = row.message;
        const note = html('tr', { class: 'failure-line' }, table);
        html('td', { colspan: String(results.columns.length + 1) }, note, row.message);
      }
      tr.addEventListener('click', () => setTableRow(r + 1));
    }
    if (shown < results.rows.length) html('p', {}, box, `\u2026 and ${results.rows.length - shown} more rows`);
  }

  function setTableRow(r) {
    state.api.tableRow(r);
    for (const row of document.querySelectorAll('tr.current')) row.classList.remove('current');
    const row = document.querySelector(`#test-table tr[data-row="${r}"]`);
    if (row) row.classList.add('current');
    settleChanged();
  }

  function showTab(name) {
    for (const b of document.querySelectorAll('aside nav button')) b.classList.toggle('active', b.dataset.tab === name);
    for (const tab of ['source', 'vectors', 'why', 'tests']) $('tab-' + tab).hidden = name !== tab;
  }

  // ---- saving the view ----

  function download(name, blob) {
    const a = html('a', { download: name, href: URL.createObjectURL(blob) }, document.body);
    a.click();
    a.remove();
  }
  function svgText_() {
    const copy = $('schematic').cloneNode(true);
    const style = document.createElementNS(svgNS, 'style');
    style.textContent = document.querySelector('style').textContent;
    copy.insertBefore(style, copy.firstChild);
    copy.setAttribute('width', String(state.viewBox.w));
    copy.setAttribute('height', String(state.viewBox.h));
    return new XMLSerializer().serializeToString(copy);
  }
  function setUpSaving() {
    $('save-svg').onclick = () => download(state.top + '.svg', new Blob([svgText_()], { type: 'image/svg+xml' }));
    $('save-png').onclick = () => {
      const image = new Image();
      image.onload = () => {
        const canvas = html('canvas', { width: String(Math.ceil(state.viewBox.w)), height: String(Math.ceil(state.viewBox.h)) });
        const context = canvas.getContext('2d');
        context.fillStyle = '#fff';
        context.fillRect(0, 0, canvas.width, canvas.height);
        context.drawImage(image, 0, 0);
        canvas.toBlob((blob) => download(state.top + '.png', blob));
      };
      image.src = 'data:image/svg+xml;base64,' + btoa(unescape(encodeURIComponent(svgText_())));
    };
  }

  // ---- files from the user's disk ----

  // picked: [[name, File]], a name being the path below the folder picked or dropped (as a gate's
  // type names a file in a folder below the top file's), or the file's own name.
  async function openLocalFiles(picked) {
    const files = [];
    for (const [name, file] of picked) files.push([name, new Uint8Array(await file.arrayBuffer())]);
    // A folder holds more than descriptions: pages like this one are not among them.
    const descriptions = files.filter(([name]) => !/\.(in|test|html?)$/i.test(name));
    // The top file is one that no other picked file names as a sub-network: of several, the one
    // with its vector file picked too, else one that names another picked file.
    // Which files each one reads, as the loader itself reads them.
    const types = new Map();
    for (const [name] of descriptions) {
      const loaded = state.api.load(descriptions, name);
      types.set(name, new Set((loaded.files || []).map((f) => f.name).filter((t) => t !== name)));
    }
    const named = new Set([...types.values()].flatMap((t) => [...t]));
    const candidates = descriptions.map(([name]) => name).filter((name) => !named.has(name));
    const top = candidates.find((name) => files.some(([n]) => n === name + '.in')) ||
      candidates.find((name) => types.get(name).size > 0) || candidates[0] || (descriptions[0] || [''])[0];
    const vectors = files.find(([name]) => name === top + '.in');
    // The table as gatesim-view finds it beside NET, or the only one picked.
    const tables = files.filter(([name]) => name.endsWith('.test'));
    const table = tables.find(([name]) => name === top + '.test') ||
      tables.find(([name]) => name === top.replace(/\.[^.]*$/, '') + '.test') || (tables.length === 1 ? tables[0] : null);
    await start({ files: descriptions, top, vectors: vectors ? vectors[1] : null, findings: [], error: '',
      table: table ? table[1] : null, tableName: table ? table[0] : '' });
  }
  // The files of a folder picked, named below it ("course/lib/ha.txt" is "lib/ha.txt").
  const belowFolder = (file) => (file.webkitRelativePath ? file.webkitRelativePath.split('/').slice(1).join('/') : file.name);

  // The files of dropped entries: a folder's, at any depth, named below it.
  async function droppedFiles(entries) {
    const picked = [];
    const walk = async (entry, prefix) => {
      if (entry.isFile) {
        picked.push([prefix + entry.name, await new Promise((resolve, reject) => entry.file(resolve, reject))]);
        return;
      }
      const reader = entry.createReader();
      // A folder's entries come in batches, until an empty one.
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await walk(child, prefix + entry.name + '/');
      }
    };
    for (const entry of entries) {
      if (entry.isDirectory) {
        const reader = entry.createReader();
        for (;;) {
          const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          if (batch.length === 0) break;
          for (const child of batch) await walk(child, '');
        }
      } else {
        await walk(entry, '');
      }
    }
    return picked;
  }

  function setUpOpening() {
    const pick = (event) => openLocalFiles([...event.target.files].map((file) => [belowFolder(file), file]));
    $('open-files').addEventListener('change', pick);
    $('open-folder').addEventListener('change', pick);
    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', async (event) => {
      event.preventDefault();
      const items = [...(event.dataTransfer.items || [])];
      const entries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null)).filter((e) => e);
      if (entries.length) openLocalFiles(await droppedFiles(entries));
      else openLocalFiles([...event.dataTransfer.files].map((file) => [file.name, file]));
    });
  }

  // ---- start ----

  async function start(input) {
    state.files = input.files;
    state.top = input.top;
    state.vectors = input.vectors;
    state.table = input.table || null;
    state.tableName = input.tableName || '';
    state.tableResults = null;
    state.findings = input.findings;
    state.expanded = new Set();
    state.step = null;
    state.viewBox = null;
    state.coneOutput = -1;
    document.title = input.top + ' \u2014 gatesim-view';
    if (state.api.broken) state.api = GatesimEngineApi.wrap(await GatesimEngine({ wasmBinary: state.wasm }));
    state.structure = state.api.load(state.files, input.topBytes || state.top);
    const select = $('source-file');
    select.replaceChildren();
    for (const f of state.structure.files || []) html('option', { value: f.name }, select, f.name);
    select.onchange = () => showSource(select.value);
    if (state.structure.error || !state.structure.top) {
      $('status').textContent = state.structure.error || 'The description could not be loaded.';
      if (state.structure.files && state.structure.files.length) showSource(state.structure.files[0].name);
      $('world').replaceChildren();
      state.drawn = null;
      return;
    }
    const failures = state.structure.failures || [];
    $('status').textContent = input.error || (failures.length ? failures[0].message : '');
    if (state.vectors) {
      state.vectorResultLines = state.api.vectorResults(state.vectors).split('\n').slice(0, -1);
      state.vectorLines = state.api.vectorLines();
    } else {
      state.vectorResultLines = [];
      state.vectorLines = [];
    }
    if (state.table) state.tableResults = state.api.testTable(state.table, state.tableName);
    const top = state.structure.top;
    // #all draws a large net whole all the same.
    const bytes = state.files.reduce((sum, [, b]) => sum + b.length, 0);
    state.large = (top.gates.length > kLargeNet || bytes > kLargeBytes) && location.hash !== '#all';
    const picker = $('cone-picker');
    picker.hidden = !state.large;
    if (state.large) {
      $('cone-why').textContent = top.gates.length > kLargeNet
        ? `This net is large (${top.gates.length} gates)`
        : `This description is large (${(bytes / 1048576).toFixed(1)} MiB)`;
      const choice = $('cone-output');
      choice.replaceChildren();
      html('option', { value: '-1' }, choice, '(pick an output)');
      top.outputs.forEach((o, j) => html('option', { value: String(j) }, choice, o.name));
      choice.onchange = () => { state.coneOutput = Number(choice.value); state.viewBox = null; redraw(); };
    }
    showSource(state.top);
    showVectors();
    showTable();
    await redraw();
  }

  async function main() {
    const data = JSON.parse($('gatesim-data').textContent);
    elk = new ELK();
    // The engine's WebAssembly is handed over as bytes: the page fetches nothing.
    state.wasm = bytesOf($('gatesim-engine-wasm').textContent.trim());
    const Module = await GatesimEngine({ wasmBinary: state.wasm });
    state.api = GatesimEngineApi.wrap(Module);
    setUpZoomAndPan();
    setUpSteps();
    setUpSaving();
    setUpOpening();
    $('fit').onclick = fit;
    $('boxes').onchange = (event) => { state.boxes = event.target.checked; redraw(); };
    for (const b of document.querySelectorAll('aside nav button')) b.onclick = () => showTab(b.dataset.tab);
    const findings = textOf(data.findings).split('\n').filter((l) => l.trim() !== '').map((l) => JSON.parse(l));
    await start({
      // Names as bytes, exactly as the gate types name the files; shown decoded.
      files: data.files.map(([name, bytes]) => [bytesOf(name), bytesOf(bytes)]),
      top: textOf(data.top),
      topBytes: bytesOf(data.top),
      vectors: data.vectors === null ? null : bytesOf(data.vectors),
      table: data.table === null || data.table === undefined ? null : bytesOf(data.table),
      tableName: textOf(data.tableName || ''),
      findings,
      error: textOf(data.error),
    });
  }

  // ---- the contract for scripts and tests ----

  function wireIndex(name) {
    const top = state.structure.top;
    let w = top.wires.lastIndexOf(name);
    if (w < 0) {
      // The loader finds names without regard to case, the last of equal ones.
      const upper = name.replace(/[a-z]/g, (c) => c.toUpperCase());
      for (let k = top.wires.length - 1; k >= 0 && w < 0; k--)
        if (top.wires[k].replace(/[a-z]/g, (c) => c.toUpperCase()) === upper) w = k;
    }
    return w;
  }

  window.gatesimView = {
    ready,
    vectorResults: () => (state.vectors ? state.api.vectorResults(state.vectors) : ''),
    setVector(line) { state.api.setVector(line); settleChanged(); return state.api.resultLine(); },
    resultLine: () => state.api.resultLine(),
    wireValue(name) {
      const w = wireIndex(name);
      if (w < 0) return undefined;
      return valuesOf(state.structure.top)[w];
    },
    passes: () => state.api.passCount(),
    step,
    // For tests and scripts: open a sub-network gate of the top net (by its index) in place.
    openSubnet(g) { state.expanded.add('0:' + g); return redraw(); },
    // The steps gatesim-check --explain gives for an output that is 2, as the page marks them.
    why(output) { return whyOf(state.structure.top, output, output); },
    selectCone(j) { state.coneOutput = j; state.viewBox = null; return redraw(); },
    isLarge: () => state.large,
    // The test table's rows as gatesim NET --test TABLE finds them: {passed, failed, error, rows:
    // [{line, repeat, failed, message}]}, message being gatesim's failure line; null without a table.
    tableResults() {
      const t = state.tableResults;
      if (!t) return null;
      return { passed: t.passed, failed: t.failed, error: t.error,
        rows: t.rows.map((r) => ({ line: r.line, repeat: r.repeat, failed: r.failed, message: r.message })) };
    },
    // Sets the inputs of row k (from 1) of the test table, as gatesim runs up to it; the result line.
    setTableRow(k) { setTableRow(k); return state.api.resultLine(); },
  };

  main().then(() => resolveReady(), (error) => {
    $('status').textContent = 'The page could not start: ' + error;
    rejectReady(error);
  });
})();
