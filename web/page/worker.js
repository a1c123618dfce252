// The tables' calculation, in a Web Worker: a table may hold many entries,
// and the page must not wait for them. The page hands over the compiled
// WebAssembly module (one compilation for both), then asks for tables;
// only the newest request is answered, older ones are dropped unanswered.
import createCalculator from 'allele-calculator';

let calculator = null;
let failed = null;
let pending = null;  // the newest table request, waiting for the module

function answer(message) {
  if (failed !== null) {
    postMessage({ id: message.id, kind: 'table', rows: [], errors: { entry: failed } });
    return;
  }
  const result = calculator.tableEntry(message.entry);
  postMessage({
    id: message.id, kind: 'table', rows: result.rows, csv: result.csv, errors: result.errors,
    limit: result.limit,
  });
}

onmessage = async (event) => {
  const message = event.data;
  if (message.kind === 'module') {
    if (message.error !== undefined) {
      failed = message.error;
    } else {
      calculator = await createCalculator({
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(message.module, imports)
            .then((instance) => receive(instance, message.module));
          return {};
        },
      });
    }
    if (pending !== null) answer(pending);
    pending = null;
  } else if (message.kind === 'table') {
    if (calculator === null && failed === null) pending = message;
    else answer(message);
  }
};
