// Writes the query layer's constants (limits, defaults, model names,
// colours, the version), as the WebAssembly module gives them, as JSON on
// standard output: the page's script is bundled with them, so that it has
// them at once, before the module has loaded.
// Usage: node web/tools/constants.mjs FOLDER-WITH-allele_calculator.js
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const folder = resolve(process.argv[2]);
const require = createRequire(import.meta.url);
const createCalculator = require(`${folder}/allele_calculator.js`);
const calculator = await createCalculator({
  wasmBinary: readFileSync(`${folder}/allele_calculator.wasm`),
});
process.stdout.write(`${JSON.stringify(calculator.constants(), null, 2)}\n`);
