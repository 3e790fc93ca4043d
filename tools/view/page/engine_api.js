// The page's door to the engine (engine.cpp compiled to WebAssembly), shared with the tests that
// run it under node. Files go in as bytes; texts come out as the engine's bytes, decoded as UTF-8.
'use strict';

(function (root) {
  const utf8 = new TextDecoder('utf-8');
  const encoder = new TextEncoder();

  function wrap(Module) {
    const FS = Module.FS;

    function text(pointer) {
      const heap = Module.HEAPU8;
      let end = pointer;
      while (heap[end] !== 0) end++;
      return utf8.decode(heap.subarray(pointer, end));
    }

    function withBytes(bytes, call) {
      const pointer = Module._malloc(bytes.length + 1);
      Module.HEAPU8.set(bytes, pointer);
      Module.HEAPU8[pointer + bytes.length] = 0;
      try {
        return call(pointer, bytes.length);
      } finally {
        Module._free(pointer);
      }
    }

    function cString(string, call) {
      return withBytes(encoder.encode(string), (pointer) => call(pointer));
    }

    const bytesOfName = (name) => (typeof name === 'string' ? encoder.encode(name) : name);

    // The structure of the net (see engine.cpp) with values read from the heap on demand.
    let structure = null;
    let netCount = 0;

    const api = {
      // files: [[name, Uint8Array]]; a name is a string or its bytes, exactly as a gate's type
      // names the file.
      load(files, top) {
        Module._gv_reset();
        for (const [name, bytes] of files)
          withBytes(bytesOfName(name), (n, nLength) => withBytes(bytes, (b, bLength) => Module._gv_add_file(n, nLength, b, bLength)));
        let json;
        try {
          json = withBytes(bytesOfName(top), (t, length) => text(Module._gv_load(t, length)));
        } catch (e) {
          // Sub-networks nested deeper than the JavaScript engine's stack holds: the loader's three
          // WebAssembly frames a level take it, about 2,000 levels in Chromium and 1,500
          // under node (gatesim goes much deeper). The engine is spent then: the page makes a fresh
          // one for the next load.
          api.broken = true;
          structure = { error: 'The sub-networks are nested too deeply to load in the page (' + e.message + ')', files: [] };
          return structure;
        }
        structure = JSON.parse(json);
        netCount = 0;
        if (structure.top) {
          const count = (net) => { netCount++; for (const g of net.gates) if (g.sub) count(g.sub); };
          count(structure.top);
        }
        return structure;
      },
      setVector(line) {
        return withBytes(encoder.encode(line), (p, n) => Module._gv_set_vector(p, n));
      },
      setInput(k, value) { return Module._gv_set_input(k, value); },
      input(k) { return Module._gv_input(k); },
      resultLine() { return text(Module._gv_result_line()); },
      // Values of net number (0 the top); a copy, since the heap may move.
      values(net) {
        const n = api.netOf(net).values;
        const at = Module._gv_values(net) >> 2;
        return Int32Array.from(Module.HEAP32.subarray(at, at + n));
      },
      netOf(number) {
        let found = null;
        const walk = (net) => {
          if (net.net === number) found = net;
          for (const g of net.gates) if (!found && g.sub) walk(g.sub);
        };
        walk(structure.top);
        return found;
      },
      passCount() { return Module._gv_pass_count(); },
      passValues(k) {
        const n = structure.top.values;
        const at = Module._gv_pass_values(k) >> 2;
        return Int32Array.from(Module.HEAP32.subarray(at, at + n));
      },
      // The wires of sub-network number net before the first pass (0) or after pass k, as the
      // engine recorded them; null where it did not.
      passNestedValues(k, net) {
        const at = Module._gv_pass_nested_values(k, net) >> 2;
        if (at === 0) return null;
        const n = api.netOf(net).values;
        return Int32Array.from(Module.HEAP32.subarray(at, at + n));
      },
      // The gates of net number net (0 the top) that acted in pass k; for a sub-network, in any of
      // its evaluations in that pass of the top net; null where the engine did not record them.
      passActed(k, net) {
        if (k === 0) return [];
        if (net) {
          const count = Module._gv_pass_nested_acted_count(k, net);
          if (count < 0) return null;
          const from = Module._gv_pass_nested_acted(k, net) >> 2;
          return Array.from(Module.HEAPU32.subarray(from, from + count));
        }
        const n = Module._gv_pass_acted_count(k);
        const at = Module._gv_pass_acted(k) >> 2;
        return Array.from(Module.HEAPU32.subarray(at, at + n));
      },
      settleEnd() { return ['outputs known', 'a pass changed nothing', 'pass limit'][Module._gv_settle_end()]; },
      // The result lines of a vector file given as bytes. upTo > 0: only that many lines, the page's
      // net left as the last of them left it.
      vectorResults(bytes, upTo) {
        const path = '/vectors.in';
        FS.writeFile(path, bytes);
        return cString(path, (p) => text(Module._gv_vector_results(p, upTo || 0)));
      },
      // A test table given as bytes, run as gatesim NET --test TABLE runs it; told: its name in the
      // failure lines. {columns, rows, passed, failed, error} (see engine.cpp).
      testTable(bytes, told) {
        const path = '/table.test';
        FS.writeFile(path, bytes);
        return JSON.parse(cString(path, (p) => cString(told, (t) => text(Module._gv_test_table(p, t)))));
      },
      // Row k (from 1) of the last test table set, as gatesim runs up to it; the number of passes.
      tableRow(k) { return Module._gv_table_row(k); },
      // gatesim-check --explain's text for the vector line (of 0s and 1s).
      explain(line) { return withBytes(encoder.encode(line), (p, n) => text(Module._gv_explain(p, n))); },
      // The lines of the last vectorResults, each as far as the net reads it.
      vectorLines() { return JSON.parse(text(Module._gv_vector_lines())); },
      netCount() { return netCount; },
    };
    return api;
  }

  root.GatesimEngineApi = { wrap };
  if (typeof module !== 'undefined') module.exports = { wrap };
})(typeof window !== 'undefined' ? window : globalThis);
