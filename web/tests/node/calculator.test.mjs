// The WebAssembly module under node against the native table tool: the
// same entries through both, compared field by field.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const folder = resolve(process.env.ALLELE_MODULE ?? '../build-web/cmake/web');
const nativeTable = resolve(process.env.ALLELE_TABLE_BINARY
  ?? '../build/src/programs/allele-sample-table');
const require = createRequire(import.meta.url);
const createCalculator = require(`${folder}/allele_calculator.js`);
// The module's own loader fetches the .wasm by URL, which node cannot; hand
// it the bytes instead.
const calculator = await createCalculator({ wasmBinary: readFileSync(`${folder}/allele_calculator.wasm`) });

function native(args) {
  return execFileSync(nativeTable, args, { encoding: 'utf8' });
}

function wasm({
  alphas, confidences = '', sizes = '', model = 'both', format = 'csv', limit = '', alleles = '', loci = '',
}) {
  const answer = calculator.answer(alphas, confidences, sizes, model, format, limit, alleles, loci);
  assert.equal(answer.error, undefined, `${answer.field}: ${answer.error}`);
  return answer.text;
}

function fields(csv) {
  return csv.trimEnd().split('\n').map((line) => line.split(','));
}

// Compares two CSV texts field by field, naming the first differing cell.
function assertSameCsv(got, expected, what) {
  const a = fields(got);
  const b = fields(expected);
  assert.equal(a.length, b.length, `${what}: row count`);
  for (let i = 0; i < b.length; i += 1) {
    for (let j = 0; j < b[i].length; j += 1) {
      assert.equal(a[i][j], b[i][j], `${what}: row ${i} (${b[i].slice(0, 3)}), column ${b[0][j]}`);
    }
    assert.equal(a[i].length, b[i].length, `${what}: row ${i} field count`);
  }
}

// The data rows of a reference file, checked against its "# rows: N" line.
function referenceRows(name) {
  const lines = readFileSync(resolve(`../tests/data/${name}`), 'utf8').split('\n');
  const rows = lines.filter((line) => line && !line.startsWith('#')).slice(1)
    .map((line) => line.split(','));
  const declared = lines.find((line) => line.startsWith('# rows: '));
  assert.equal(rows.length, Number(declared?.slice(8)), `${name}: rows against its "# rows:" line`);
  return rows;
}
const reference = referenceRows('sample_sizes.csv');

test('every accepted reference entry gives the native numbers and the reference', () => {
  for (const [alpha, confidence, model, limit, count, n, hwe, atLimit] of reference) {
    if (!(Number(alpha) > 0 && Number(alpha) < 1 && Number(confidence) > 0 && Number(confidence) < 1)) {
      continue;
    }
    // The uniform model counts at most 2147483647 alleles.
    if (model === 'uniform' && 1 / Number(alpha) >= 2 ** 31) continue;
    const where = `alpha ${alpha} confidence ${confidence} ${model}`;
    const got = wasm({ alphas: alpha, confidences: confidence, model, limit });
    const expected = native(['-a', alpha, '-c', confidence, '-m', model, '--limit', limit, '-f', 'csv']);
    assertSameCsv(got, expected, where);
    assert.deepEqual(fields(got)[1].slice(3, 8), [count, n, hwe, atLimit, '1'], where);
  }
});

test('reverse values are the reference doubles exactly, zeros by their sign', () => {
  for (const [model, alpha, n, count, miss, confidence] of referenceRows('miss_probabilities.csv')) {
    const where = `${model} alpha ${alpha} N ${n}`;
    const row = calculator.reverseEntry({ alpha: Number(alpha), n: Number(n), model }).rows[model];
    assert.equal(row.alleleCount, Number(count), where);
    assert.ok(Object.is(row.missProbability, Number(miss)), `${where}: miss probability ${row.missProbability}`);
    assert.ok(Object.is(row.confidence, Number(confidence)), `${where}: confidence ${row.confidence}`);
  }
});

test('a grid of rare alleles, low confidences and both models', () => {
  const alphas = '0.3,0.05,0.0017428463772924672,0.0005,0.0001,0.00001,1e-9';
  const confidences = '1e-15,1e-10,0.01,0.5,0.9,0.95,0.999999';
  const got = wasm({ alphas, confidences });
  const expected = native(['-a', alphas, '-c', confidences, '-f', 'csv']);
  assertSameCsv(got, expected, 'grid');
  // The other renderers too, byte for byte.
  assert.equal(wasm({ alphas, confidences, format: 'json' }), native(['-a', alphas, '-c', confidences, '-f', 'json']));
  assert.equal(wasm({ alphas, confidences, format: 'table' }), native(['-a', alphas, '-c', confidences]));
});

test('the reverse question gives the native values', () => {
  const cases = [
    ['0.05', '0:200:7,116,117'],
    ['0.0017428463772924672', '573:3000:97,1562'],
    ['0.5', '1070:1080,1000000000'],
    ['0.00001', '0:1000000:50000'],
  ];
  for (const [alpha, sizes] of cases) {
    const got = wasm({ alphas: alpha, sizes });
    const expected = native(['-a', alpha, '-n', sizes, '-f', 'csv']);
    assertSameCsv(got, expected, `alpha ${alpha} N ${sizes}`);
  }
});

test('a confidence that rounds to zero is +0, and is written 0', () => {
  // 1 - S is about 3.6e-437 here.
  const row = calculator.reverseEntry({ alpha: 0.0002, n: 9552, model: 'uniform' }).rows.uniform;
  assert.ok(Object.is(row.confidence, 0), `confidence ${Object.is(row.confidence, -0) ? '-0' : row.confidence}`);
  assert.equal(row.missProbability, 1);
  assert.equal(wasm({ alphas: '0.0002', sizes: '9552', model: 'uniform' }),
    'model,alpha,allele_count,sample_size,miss_probability,confidence,loci,ploidy,inbreeding,'
    + 'individuals\nuniform,2e-04,5000,9552,1,0,1,2,0,\n');
});

test('a curve gives the values of its sizes one at a time', () => {
  // Rising sizes share their work; falling ones and gaps start afresh.
  const rising = Array.from({ length: 121 }, (_, i) => 560 + 7 * i);
  const sizes = [...rising, ...rising.slice().reverse(), 0, 1, 2000, 60];
  const curves = [
    { model: 'uniform', alpha: 0.0017452006980802793, count: 572, loci: 1 },
    { model: 'biallelic', alpha: 0.3, count: 2, loci: 1 },
    { alleles: 7, alpha: 0.0017452006980802793, count: 7, loci: 1000 },
    { alleles: 3, alpha: 0.3, count: 3, loci: 1 },
  ];
  for (const { model, alleles, alpha, count, loci } of curves) {
    const key = model ?? 'alleles';
    const curve = new calculator.Curve(key, count, alpha, loci);
    try {
      for (const n of sizes) {
        const got = curve.row(n);
        const alone = calculator.reverseEntry({ alpha, n, model, alleles, loci }).rows[key];
        assert.deepEqual(got, alone, `${key} ${count} alpha ${alpha} loci ${loci} N ${n}`);
      }
    } finally {
      curve.delete();
    }
  }
});

test('an entry checks every field as the table tool does, and an unknown model is an error', () => {
  const bad = calculator.searchEntry({ alpha: '1.5', confidence: '0.9,0.95', model: 'both' });
  assert.deepEqual(bad.errors, {
    alpha: "'1.5' is not strictly between 0 and 1",
    confidence: "'0.9,0.95' holds more than one number",
  });
  assert.deepEqual(bad.rows, {});
  const unknown = calculator.searchEntry({ alpha: '0.05', confidence: '0.95', model: 'triallelic' });
  assert.deepEqual(unknown.errors, { model: "'triallelic' is not one of uniform, biallelic, both" });
  assert.deepEqual(unknown.rows, {});
  assert.throws(() => new calculator.Curve('Uniform', 20, 0.05, 1));
  const good = calculator.searchEntry({ alpha: '0.05', confidence: '0.95', model: 'biallelic' });
  assert.deepEqual(good.errors, {});
  assert.deepEqual(Object.keys(good.rows), ['biallelic']);
  assert.equal(good.rows.biallelic.sampleSize, 59);
  assert.equal(good.alpha, 0.05);
  assert.equal(good.confidence, 0.95);
  const planned = calculator.reverseEntry({ alpha: '0.05', n: '5.5', model: 'both' });
  assert.deepEqual(planned.errors, { 'sample-size': "'5.5' is not a whole number from 0 to 1000000000" });
  assert.equal(calculator.defaultLimit, 100000);
});

test('the constants are the query layer\'s: version, limits, defaults, names, colours', () => {
  const constants = calculator.constants();
  const version = native(['--version']).trim().split(' ').pop();
  assert.equal(constants.version, version, 'the module\'s version against the table tool\'s');
  const packageJson = JSON.parse(readFileSync(resolve('package.json'), 'utf8'));
  assert.equal(packageJson.version, version, 'web/package.json against the table tool\'s version');
  assert.equal(constants.defaultLimit, 100000);
  assert.equal(constants.maxLimit, 1e9);
  assert.equal(constants.maxSampleSize, 1e9);
  assert.equal(constants.maxLoci, 1e9);
  assert.equal(constants.maxAlleleCount, 2147483647);
  assert.deepEqual(constants.defaultConfidences, [0.9, 0.95, 0.99]);
  assert.deepEqual(constants.modelNames, ['uniform', 'biallelic']);
  assert.deepEqual(constants.modelChoices, ['uniform', 'biallelic', 'both']);
  assert.match(constants.colours.uniform, /^#[0-9a-f]{6}$/);
  assert.equal(constants.colours.alleles, constants.chosenCountColours[0]);
  // The help of the table tool names the same largest limit.
  assert.match(native(['--help']), new RegExp(`1 to ${constants.maxLimit}`));
});

test('the floating-point contract holds in the WebAssembly build', () => {
  assert.equal(calculator.floatingPointContractHolds(), true);
});

test('the table entry gives the table tool\'s rows, and its CSV', () => {
  const alphas = '0.1,0.05,0.01,0.001';
  const confidences = '0.9,0.95,0.99';
  const answer = calculator.tableEntry({ alphas, confidences });
  assert.deepEqual(answer.errors, {});
  const expected = native(['-a', alphas, '-c', confidences, '-f', 'csv']);
  assert.equal(answer.csv, expected);
  const lines = fields(expected).slice(1);
  assert.equal(answer.rows.length, lines.length);
  answer.rows.forEach((row, i) => {
    const shown = [row.model, row.alpha, row.confidence, row.alleleCount, row.sampleSize,
      row.hweSampleSize, row.atLimit, row.loci, 2, 0, row.individuals].map(String);
    assert.deepEqual(shown, lines[i], `row ${i}`);
  });
  const bad = calculator.tableEntry({ alphas: '0.05,,0.1', confidences: '' });
  assert.equal(bad.errors.alpha, "the list '0.05,,0.1' has an empty item");
  assert.equal(bad.rows.length, 0);
});

test('the curve sample sizes: 200 steps to half again the largest required size, at least 10', () => {
  const sizes = calculator.curveSampleSizes(117);
  assert.equal(sizes[0], 0);
  assert.equal(sizes.at(-1), 176);
  assert.equal(sizes.length, 176 + 1);  // every size: the steps are below 1
  assert.deepEqual(calculator.curveSampleSizes(0), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  const long = calculator.curveSampleSizes(20000);
  assert.equal(long.length, 201);
  assert.equal(long[1], 150);
  assert.equal(long.at(-1), 30000);
});

test('the limit and the refusals match the table tool', () => {
  assertSameCsv(wasm({ alphas: '0.00001', confidences: '0.95', model: 'biallelic', limit: '1000000000' }),
    native(['-a', '0.00001', '-c', '0.95', '-m', 'biallelic', '--limit', '1000000000', '-f', 'csv']),
    'limit 1e9');
  const refused = [
    ['1.5', "'1.5' is not strictly between 0 and 1"],
    ['0.05x', "'0.05x' is not a number"],
    ['1e-400', "'1e-400' is below the double range"],
    ['', 'the list is empty'],
  ];
  for (const [alpha, message] of refused) {
    const answer = calculator.answer(alpha, '', '', 'both', 'csv', '', '', '');
    assert.equal(answer.field, 'alpha', alpha);
    assert.equal(answer.error, message, alpha);
  }
});

const jointReference = referenceRows('joint_sample_sizes.csv');

test('chosen allele counts over many loci give the native numbers and the reference', () => {
  for (const [alpha, confidence, count, loci, limit, n, hwe, atLimit] of jointReference) {
    const where = `alpha ${alpha} confidence ${confidence} ${count} alleles ${loci} loci`;
    const got = wasm({ alphas: alpha, confidences: confidence, alleles: count, loci, limit });
    const expected = native(['-a', alpha, '-c', confidence, '--alleles', count, '--loci', loci,
      '--limit', limit, '-f', 'csv']);
    assertSameCsv(got, expected, where);
    // model,alpha,confidence,allele_count,sample_size,sample_size_hwe,at_limit,loci
    assert.deepEqual(fields(got)[1].slice(0, 8), ['alleles', alpha, confidence, count, n, hwe, atLimit, loci], where);
    const entry = calculator.searchEntry({ alpha, confidence, alleles: count, loci, limit });
    assert.deepEqual(entry.errors, {}, where);
    assert.equal(entry.rows.alleles.sampleSize, Number(n), where);
    assert.equal(entry.rows.alleles.hweSampleSize, Number(hwe), where);
    assert.equal(entry.loci, Number(loci), where);
  }
  // Lists of both, all renderers, against the table tool.
  const args = { alphas: '0.05,0.03', confidences: '0.9,0.95', alleles: '2,3,4', loci: '10,100' };
  const nativeArgs = ['-a', args.alphas, '-c', args.confidences, '--alleles', args.alleles, '--loci', args.loci];
  for (const format of ['csv', 'json', 'table']) {
    assert.equal(wasm({ ...args, format }), native([...nativeArgs, '-f', format]), format);
  }
});

test('joint reverse values are the reference doubles exactly', () => {
  for (const [alpha, count, loci, n, miss, confidence] of referenceRows('joint_miss_probabilities.csv')) {
    const where = `alpha ${alpha} ${count} alleles ${loci} loci N ${n}`;
    const entry = calculator.reverseEntry({ alpha, n, alleles: count, loci });
    assert.deepEqual(entry.errors, {}, where);
    const row = entry.rows.alleles;
    assert.equal(row.alleleCount, Number(count), where);
    assert.ok(Object.is(row.missProbability, Number(miss)), `${where}: miss probability ${row.missProbability}`);
    assert.ok(Object.is(row.confidence, Number(confidence)), `${where}: confidence ${row.confidence}`);
  }
});

test('the allele count, loci and limit fields: accepted and refused as the table tool does', () => {
  const base = { alpha: '0.05', confidence: '0.95' };
  const accepted = [
    [{ alleles: '20' }, 'alleles', 117],
    [{ alleles: '2' }, 'alleles', 59],
    [{ alleles: ' ', model: 'biallelic' }, 'biallelic', 59],  // blank: the model's count
    [{ loci: '' }, 'uniform', 117],
    [{ loci: '1000000000', alleles: '2' }, 'alleles', 462],
    [{ limit: '' }, 'uniform', 117],
    [{ limit: '117' }, 'uniform', 117],
  ];
  for (const [fieldsGiven, key, n] of accepted) {
    const entry = calculator.searchEntry({ ...base, ...fieldsGiven });
    const where = JSON.stringify(fieldsGiven);
    assert.deepEqual(entry.errors, {}, where);
    assert.equal(entry.rows[key]?.sampleSize, n, where);
  }
  const refused = [
    [{ alleles: '21' }, 'alleles', "'21' is more than alpha 0.05 allows (at most 20 alleles)"],
    [{ alleles: '1' }, 'alleles', "'1' is not a whole number of 2 or more"],
    [{ alleles: '3,4' }, 'alleles', "'3,4' holds more than one number"],
    [{ loci: '0' }, 'loci', "'0' is not a whole number from 1 to 1000000000"],
    [{ loci: '2.5' }, 'loci', "'2.5' is not a whole number from 1 to 1000000000"],
    [{ loci: '1000000001' }, 'loci', "'1000000001' is not a whole number from 1 to 1000000000"],
    [{ limit: '0' }, 'limit', "'0' is not a whole number from 1 to 1000000000"],
  ];
  for (const [fieldsGiven, field, message] of refused) {
    const entry = calculator.searchEntry({ ...base, ...fieldsGiven });
    const where = JSON.stringify(fieldsGiven);
    assert.deepEqual(entry.errors, { [field]: message }, where);
    assert.deepEqual(entry.rows, {}, where);
    const answer = calculator.answer('0.05', '0.95', '', 'both', 'csv', fieldsGiven.limit ?? '',
      fieldsGiven.alleles ?? '', fieldsGiven.loci ?? '');
    if (!message.includes('more than one')) {
      assert.deepEqual([answer.field, answer.error], [field, message], `answer ${where}`);
    }
  }
  const limited = calculator.searchEntry({ ...base, limit: '116' });
  assert.equal(limited.rows.uniform.atLimit, true);
  assert.equal(limited.limit, 116);
});

// Individuals under a mating system: the entry, the reverse question and
// the curve give the table tool's numbers.
test('individuals under a mating system give the table tool\'s numbers', () => {
  const systems = [
    [{ mating: 'inbreeding', inbreeding: '0.5' }, ['--inbreeding', '0.5']],
    [{ mating: 'selfing', selfing: '0.9' }, ['--selfing', '0.9']],
    [{ ploidy: '4' }, ['--ploidy', '4']],
    [{ mating: 'inbreeding', inbreeding: '0.999', ploidy: '2' }, ['--inbreeding', '0.999']],
  ];
  for (const [mating, options] of systems) {
    for (const [alpha, confidence, alleles] of [['0.05', '0.95', '20'], ['0.001', '0.99', '2'],
      ['0.0017428463772924672', '0.5', '573']]) {
      const where = `${JSON.stringify(mating)} alpha ${alpha} confidence ${confidence} ${alleles} alleles`;
      const entry = calculator.searchEntry({ alpha, confidence, alleles, ...mating });
      assert.deepEqual(entry.errors, {}, where);
      const [row] = fields(native(['-a', alpha, '-c', confidence, '--alleles', alleles, ...options,
        '-f', 'csv'])).slice(1);
      assert.equal(String(entry.rows.alleles.individuals), row[10], where);
      assert.equal(String(entry.rows.alleles.sampleSize), row[4], where);
      assert.equal(String(entry.mating.inbreeding), row[9], where);
      // The reverse question at the need and one below it, one at a time
      // and along a curve.
      const need = entry.rows.alleles.individuals;
      const sizes = [need - 1, need];
      const expected = fields(native(['-a', alpha, '--alleles', alleles, ...options,
        '--individuals', sizes.join(','), '-f', 'csv'])).slice(1);
      const { mating: system } = entry;
      const curve = new calculator.Curve('alleles', Number(alleles), Number(alpha), 1,
        system.ploidy, system.fraction, system.fromSelfing);
      try {
        sizes.forEach((n, i) => {
          const one = calculator.reverseEntry({ alpha, n: String(n), alleles, individuals: true, ...mating });
          assert.deepEqual(one.errors, {}, where);
          assert.equal(String(one.rows.alleles.confidence), String(Number(expected[i][5])), `${where} n ${n}`);
          assert.equal(String(curve.row(n).confidence), String(Number(expected[i][5])), `${where} curve n ${n}`);
        });
      } finally {
        curve.delete();
      }
    }
  }
  const refused = calculator.searchEntry({ alpha: '0.05', confidence: '0.95', mating: 'inbreeding',
    inbreeding: '0.5', ploidy: '4' });
  assert.equal(refused.errors.ploidy, "'4': inbreeding and selfing are modelled for diploids only (ploidy 2)");
});

// Known allele frequencies: the module's table entry, forward rows and
// curve against the native table tool, for lists and for a panel.
test('known frequencies give the table tool\'s numbers, forward and reverse', () => {
  const panelFile = resolve('../examples/profiles/microsatellite-panel.csv');
  const panel = readFileSync(panelFile, 'utf8');
  const cases = [
    { entry: { profile: '30,12,5,2,1', profileKind: 'counts' }, args: ['--counts', '30,12,5,2,1'] },
    { entry: { profile: '0.5,0.3,0.15,0.04', profileKind: 'frequencies' },
      args: ['--frequencies', '0.5,0.3,0.15,0.04'] },
    { entry: { profile: panel }, args: ['--profile', panelFile] },
  ];
  for (const { entry, args } of cases) {
    const table = calculator.tableEntry({
      alphas: '0.01,0.05', confidences: '0.5,0.95,0.999999', limit: '', ...entry,
    });
    assert.deepEqual(table.errors, {}, args.join(' '));
    assertSameCsv(table.csv, native([...args, '-a', '0.01,0.05', '-c', '0.5,0.95,0.999999',
      '-f', 'csv']), args.join(' '));
    // Without alpha: every allele; the reverse question along the curve.
    const search = calculator.searchEntry({ ...entry, alpha: '', confidence: '0.95' });
    const [row] = fields(native([...args, '-c', '0.95', '-f', 'csv'])).slice(1);
    assert.equal(search.rows.profile.sampleSize, Number(row[4]), args.join(' '));
    assert.equal(search.rows.profile.alleleCount, Number(row[3]), args.join(' '));
    const sizes = [0, 5, 50, 151, 400, 2000];
    const curve = new calculator.ProfileCurve({ ...entry, alpha: '' });
    try {
      const expected = fields(native([...args, '-n', sizes.join(','), '-f', 'csv'])).slice(1);
      sizes.forEach((n, i) => {
        const value = curve.row(n);
        assert.equal(value.missProbability, Number(expected[i][4]), `${args.join(' ')} N ${n}`);
        assert.equal(value.confidence, Number(expected[i][5]), `${args.join(' ')} N ${n}`);
      });
    } finally {
      curve.delete();
    }
  }
  // A bad panel line is refused under "profile".
  const bad = calculator.searchEntry({ profile: 'locus,allele,count\nA,1,0\n', alpha: '', confidence: '0.95' });
  assert.equal(bad.errors.profile, "the profile line 2: '0' is not a whole number of 1 or more");
});
