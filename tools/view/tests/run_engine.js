// Runs the WebAssembly engine under node on the jobs given as JSON on standard input: for each, the
// files of a folder loaded by the top file's name, and the results of its vector file, both whole
// and line by line through setVector; and of its test table, row by row. Writes the answers as JSON.
'use strict';
const fs = require('fs');
const path = require('path');
const [engineJs, apiJs] = process.argv.slice(2);
const GatesimEngine = require(path.resolve(engineJs));
const { wrap } = require(path.resolve(apiJs));

GatesimEngine({ wasmBinary: fs.readFileSync(engineJs.replace(/\.js$/, '.wasm')) }).then((Module) => {
  const jobs = JSON.parse(fs.readFileSync(0, 'utf8'));
  const answers = [];
  for (const job of jobs) {
    const api = wrap(Module);
    const files = fs.readdirSync(job.folder).filter((name) => fs.statSync(path.join(job.folder, name)).isFile())
      .map((name) => [name, fs.readFileSync(path.join(job.folder, name))]);
    const structure = api.load(files, job.top);
    const answer = { error: structure.error || null, failures: (structure.failures || []).map((f) => f.message) };
    if (!structure.error && job.vectors) {
      const vectors = fs.readFileSync(job.vectors);
      answer.results = api.vectorResults(vectors);
      // Row by row, as a click on a row of the table sets it: a net whose wires keep their values
      // is played from its first line up to the row.
      const lines = api.vectorLines();
      answer.resetsAll = structure.resetsAll;
      answer.lines = lines.map((line, r) => {
        if (structure.resetsAll) api.setVector(line); else api.vectorResults(vectors, r + 1);
        return api.resultLine();
      });
      answer.passes = api.passCount();
      // Why its outputs are 2 at each row, set as a click on the row sets it.
      if (job.explain)
        answer.explained = lines.map((line, r) => {
          if (structure.resetsAll) api.setVector(line); else api.vectorResults(vectors, r + 1);
          return api.explain(line);
        });
    }
    if (!structure.error && job.table) {
      // The test table as the page plays it, and each of its rows set as a click on it sets it.
      answer.table = api.testTable(fs.readFileSync(job.table), job.told);
      answer.tableLines = answer.table.rows.map((_, r) => { api.tableRow(r + 1); return api.resultLine(); });
    }
    answers.push(answer);
  }
  process.stdout.write(JSON.stringify(answers));
});
