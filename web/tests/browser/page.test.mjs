// The page in a real browser: typing, the address bar, messages, the plot,
// the downloads and hostile input.
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const nativeTable = resolve(process.env.ALLELE_TABLE_BINARY
  ?? '../build/src/programs/allele-sample-table');
const native = (args) => execFileSync(nativeTable, args, { encoding: 'utf8' });
const cell = (page, id) => page.getByTestId(id);
// A whole number as the page shows it, digits grouped.
const grouped = (text) => Number(text).toLocaleString('en-US');

// The sample sizes the worker draws for a curve ending at `end`.
function curveSizes(end) {
  return new Set(Array.from({ length: 201 }, (_, j) => Math.round((j * end) / 200))).size;
}

test('the query string fills the fields and computes at load', async ({ page }) => {
  await page.goto('?alpha=0.05&confidence=0.95&model=both');
  await expect(cell(page, 'sample-size-uniform')).toHaveText('117');
  await expect(cell(page, 'sample-size-hwe-uniform')).toHaveText('59');
  await expect(cell(page, 'sample-size-biallelic')).toHaveText('59');
  await expect(cell(page, 'sample-size-hwe-biallelic')).toHaveText('30');
  await expect(cell(page, 'allele-count-uniform')).toHaveText('20');
});

test('typing updates the results and the address bar, and the link round-trips', async ({ page }) => {
  await page.goto('./');
  await page.getByLabel('Minimal allele frequency (alpha)').fill('0.01');
  await page.getByLabel('Confidence', { exact: true }).fill('0.99');
  await page.getByLabel('biallelic', { exact: true }).check();
  await expect(cell(page, 'sample-size-biallelic')).toHaveText('459');
  await expect(cell(page, 'sample-size-hwe-biallelic')).toHaveText('230');
  await expect(page.locator('tr[data-model="uniform"]').first()).toBeHidden();
  const url = page.url();
  expect(url).toContain('alpha=0.01');
  expect(url).toContain('confidence=0.99');
  expect(url).toContain('model=biallelic');
  const copy = await page.context().newPage();
  await copy.goto(url);
  await expect(cell(copy, 'sample-size-biallelic')).toHaveText('459');
  await expect(copy.getByLabel('Minimal allele frequency (alpha)')).toHaveValue('0.01');
});

test('the numbers equal the table tool for a grid of entries', async ({ page }) => {
  const entries = [['0.0017428463772924672', '0.01'], ['0.0005', '1e-16'], ['0.3', '0.5'],
    ['0.00001', '0.95']];
  for (const [alpha, confidence] of entries) {
    await page.goto(`?alpha=${alpha}&confidence=${confidence}&model=both`);
    const rows = native(['-a', alpha, '-c', confidence, '-f', 'csv']).trim().split('\n').slice(1)
      .map((line) => line.split(','));
    expect(rows.length).toBe(2);
    for (const [model, , , count, n, hwe] of rows) {
      await expect(cell(page, `sample-size-${model}`), `${alpha} ${confidence} ${model}`).toHaveText(grouped(n));
      await expect(cell(page, `sample-size-hwe-${model}`)).toHaveText(grouped(hwe));
      await expect(cell(page, `allele-count-${model}`)).toHaveText(grouped(count));
    }
  }
});

test('bad entries get their message beside the field', async ({ page }) => {
  await page.goto('./');
  const alpha = page.getByLabel('Minimal allele frequency (alpha)');
  const cases = [['1.5', "'1.5' is not strictly between 0 and 1"], ['abc', "'abc' is not a number"],
    ['0', "'0' is not strictly between 0 and 1"], ['1e-400', "'1e-400' is below the double range"],
    ['', 'enter a number'], ['0,05', "'0,05' has a decimal comma: write 0.05"],
    ['0.05,0.1', "'0.05,0.1' holds more than one number"]];
  for (const [text, message] of cases) {
    await alpha.fill(text);
    await expect(page.locator('#alpha-error'), text).toHaveText(message);
    await expect(alpha).toHaveAttribute('aria-invalid', 'true');
    await expect(cell(page, 'sample-size-uniform')).toHaveText('');
  }
  await page.getByLabel('Confidence', { exact: true }).fill('1');
  await expect(page.locator('#confidence-error')).toHaveText("'1' is not strictly between 0 and 1");
  await page.getByLabel('Confidence', { exact: true }).fill(' ');
  await expect(page.locator('#confidence-error')).toHaveText('enter a number');
  await expect(page.getByLabel('Confidence', { exact: true })).toHaveAttribute('aria-invalid', 'true');
  await alpha.fill('0.05');
  await page.getByLabel('Confidence', { exact: true }).fill('0.95');
  await expect(page.locator('#alpha-error')).toHaveText('');
  await expect(cell(page, 'sample-size-uniform')).toHaveText('117');
});

test('the plot has one point per sampled N and marks the required N; SVG and PNG download', async ({ page }) => {
  await page.goto('?alpha=0.05&confidence=0.95&model=both');
  const uniform = page.locator('g[aria-description="curve uniform"] circle');
  await expect(uniform).toHaveCount(curveSizes(Math.ceil(1.5 * 117)));
  await expect(page.locator('g[aria-description="curve biallelic"] circle'))
    .toHaveCount(curveSizes(Math.ceil(1.5 * 117)));
  const marks = page.locator('g[aria-description="required sample sizes"] title');
  await expect(marks).toHaveText(['uniform: N = 117', 'biallelic: N = 59']);

  const [svgDownload] = await Promise.all([page.waitForEvent('download'),
    page.getByRole('button', { name: 'Download SVG' }).click()]);
  const svg = readFileSync(await svgDownload.path(), 'utf8');
  expect(svg.startsWith('<svg')).toBe(true);
  expect(svg).toContain('xmlns="http://www.w3.org/2000/svg"');
  expect(svg.match(/<circle/g).length).toBe(2 * curveSizes(176));
  expect(svg).toContain('uniform: N = 117');

  const [pngDownload] = await Promise.all([page.waitForEvent('download'),
    page.getByRole('button', { name: 'Download PNG' }).click()]);
  const png = readFileSync(await pngDownload.path());
  expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
});

test('the reverse question shows the native values', async ({ page }) => {
  await page.goto('?alpha=0.05&confidence=0.95&model=both&n=117');
  const rows = native(['-a', '0.05', '-n', '117', '-f', 'csv']).trim().split('\n').slice(1)
    .map((line) => line.split(','));
  for (const [model, , , , miss, confidence] of rows) {
    await expect(cell(page, `miss-probability-${model}`)).toHaveText(String(Number(miss)));
    await expect(cell(page, `reverse-confidence-${model}`)).toHaveText(String(Number(confidence)));
  }
  await page.getByLabel('Planned sample size N').fill('5.5');
  await expect(page.locator('#planned-error'))
    .toHaveText("'5.5' is not a whole number from 0 to 1000000000");
});

test('the table downloads as the table tool\'s CSV', async ({ page }) => {
  await page.goto('./');
  await expect(page.locator('#grid tr')).toHaveCount(1 + 2 * 4 * 3);
  const [download] = await Promise.all([page.waitForEvent('download'),
    page.getByRole('button', { name: 'Download CSV' }).click()]);
  const csv = readFileSync(await download.path(), 'utf8');
  expect(csv).toBe(native(['-a', '0.1,0.05,0.01,0.001', '-c', '0.9,0.95,0.99', '-f', 'csv']));
  await page.getByLabel('Allele frequencies, comma-separated').fill('0.05,,0.1');
  await expect(page.locator('#table-alphas-error')).toHaveText("the list '0.05,,0.1' has an empty item");
});

// The table answers the entry's other fields too, under the page's own
// headings; its download stays the table tool's CSV of the same rows.
test('the table follows the entry\'s fields', async ({ page }) => {
  await page.goto('?alpha=0.05&confidence=0.95&model=both&alleles=4&loci=10');
  const headings = page.locator('#grid thead th');
  await expect(headings).toHaveText(['Markers', 'Alleles', 'alpha', 'Confidence', 'Loci', 'N',
    'N assuming H-W-E', 'Individuals']);
  const args = ['-a', '0.1,0.05,0.01,0.001', '-c', '0.9,0.95,0.99', '--alleles', '4', '--loci', '10'];
  const expected = native([...args, '-f', 'csv']).trim().split('\n').slice(1)
    .map((line) => line.split(','));
  const rows = page.locator('#grid tbody tr');
  await expect(rows).toHaveCount(expected.length);
  for (let i = 0; i < expected.length; i += 1) {
    const [, alpha, confidence, count, n, hwe, , loci, , , individuals] = expected[i];
    await expect(rows.nth(i).locator('td'), `row ${i}`).toHaveText(['chosen count', count,
      String(Number(alpha)), String(Number(confidence)), grouped(loci), grouped(n), grouped(hwe),
      grouped(individuals)]);
  }
  const [download] = await Promise.all([page.waitForEvent('download'),
    page.getByRole('button', { name: 'Download CSV' }).click()]);
  expect(readFileSync(await download.path(), 'utf8')).toBe(native([...args, '-f', 'csv']));

  // A limit below some answers: those rows are starred, and said to be short.
  await page.getByLabel('Largest N searched').fill('300');
  const limited = native(['-a', '0.1,0.05,0.01,0.001', '-c', '0.9,0.95,0.99', '--alleles', '4',
    '--loci', '10', '--limit', '300', '-f', 'csv']).trim().split('\n').slice(1).map((line) => line.split(','));
  await expect(rows.nth(limited.length - 1).locator('td').nth(5)).toHaveText('300*');
  await expect(rows.first().locator('td').nth(5)).toHaveText(grouped(limited[0][4]));
  await expect(page.locator('#table-note')).toHaveText(/stops at 300/);

  // The model choice, once the count is blank.
  await page.getByLabel('Number of alleles per locus').fill('');
  await page.getByLabel('biallelic', { exact: true }).check();
  await page.getByLabel('Largest N searched').fill('100000');
  await expect(rows).toHaveCount(12);
  await expect(rows.first().locator('td').first()).toHaveText('biallelic');
  await expect(page.locator('#table-note')).toBeHidden();

  // A count one of the table's alphas does not allow is named, and gives no rows.
  await page.getByLabel('Number of alleles per locus').fill('15');
  await expect(page.locator('#table-error'))
    .toHaveText("Number of alleles per locus: '15' is more than alpha 0.1 allows (at most 10 alleles)");
  await expect(rows).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Download CSV' })).toBeDisabled();
  await page.getByLabel('Allele frequencies, comma-separated').fill('0.05, 0.01');
  await expect(page.locator('#table-error')).toHaveText('');
  await expect(rows).toHaveCount(6);
});

// Every bad field shows its message whatever the others hold, and the two
// tables of the entry always show the same rows.
test('messages for every bad field; the results and the reverse question agree', async ({ page }) => {
  await page.goto('?alpha=0.05&confidence=0.95&model=both&n=100');
  await expect(cell(page, 'reverse-confidence-uniform')).not.toHaveText('');
  const rowsShown = async (table) => page.locator(`#${table} tbody tr:visible`)
    .evaluateAll((rows) => rows.map((row) => row.dataset.model));
  await page.getByLabel('Minimal allele frequency (alpha)').fill('x');
  await page.getByLabel('Planned sample size N').fill('-5');
  await expect(page.locator('#alpha-error')).toHaveText("'x' is not a number");
  await expect(page.locator('#planned-error')).toHaveText("'-5' is not a whole number from 0 to 1000000000");
  await expect(page.getByLabel('Planned sample size N')).toHaveAttribute('aria-invalid', 'true');
  await page.getByLabel('Number of alleles per locus').fill('4');
  await expect(page.locator('#alleles-error')).toHaveText('');
  expect(await rowsShown('results')).toEqual(['alleles']);
  expect(await rowsShown('reverse')).toEqual(['alleles']);
  await page.getByLabel('Independent loci').fill('1,000');
  await expect(page.locator('#loci-error')).toHaveText("'1,000' has digit grouping: write 1000");
  await page.getByLabel('Number of alleles per locus').fill('');
  expect(await rowsShown('results')).toEqual(['uniform', 'biallelic']);
  expect(await rowsShown('reverse')).toEqual(['uniform', 'biallelic']);
  // Put right, field by field, the numbers come back in both.
  await page.getByLabel('Independent loci').fill('1000');
  await page.getByLabel('Minimal allele frequency (alpha)').fill('0.05');
  await page.getByLabel('Planned sample size N').fill('500');
  await expect(page.locator('#planned-error')).toHaveText('');
  await expect(cell(page, 'sample-size-uniform')).not.toHaveText('');
  await expect(cell(page, 'reverse-confidence-uniform')).not.toHaveText('');
  await expect(page.locator('#loci-note')).toHaveText(/each of 1,000\s+independent loci/);
  // A planned size left blank asks nothing, and is no error.
  await page.getByLabel('Planned sample size N').fill('');
  await expect(page.locator('#planned-error')).toHaveText('');
  await expect(cell(page, 'reverse-confidence-uniform')).toHaveText('');
});

// From 360 px up nothing is wider than the window: the tables scroll
// within their own boxes if they must.
for (const width of [360, 375]) {
  test(`a phone's width, ${width} px: no horizontal scrolling`, async ({ page }) => {
    await page.setViewportSize({ width, height: 800 });
    await page.goto('?alpha=0.000001&confidence=0.999&model=both&n=1000000000&loci=1000000000&limit=1000000000');
    await expect(cell(page, 'sample-size-uniform')).not.toHaveText('');
    await expect(cell(page, 'reverse-confidence-biallelic')).not.toHaveText('');
    await expect(page.locator('#grid tbody tr')).toHaveCount(24);
    await expect(page.locator('#curve-svg')).toBeVisible();
    const widths = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth, body: document.body.scrollWidth,
      window: document.documentElement.clientWidth,
    }));
    expect(widths.page, 'page').toBeLessThanOrEqual(widths.window);
    expect(widths.body, 'body').toBeLessThanOrEqual(widths.window);
    // Every field can be reached without scrolling sideways.
    for (const id of ['alpha', 'confidence', 'alleles', 'loci', 'limit', 'planned', 'table-alphas']) {
      const box = await page.locator(`#${id}`).boundingBox();
      expect(box.x + box.width, id).toBeLessThanOrEqual(width);
    }
  });
}

test('a hostile query string is shown as text only', async ({ page }) => {
  let dialogs = 0;
  page.on('dialog', (dialog) => { dialogs += 1; dialog.dismiss(); });
  const markup = '<img src=x onerror=alert(1)>';
  const query = new URLSearchParams({ alpha: markup, confidence: '1e999999',
    model: '<script>alert(2)</script>', n: '9'.repeat(400) });
  await page.goto(`?${query}`);
  await expect(page.locator('#alpha-error')).toHaveText(`'${markup}' is not a number`);
  await expect(page.locator('#confidence-error')).toHaveText("'1e999999' is beyond the double range");
  await expect(page.getByLabel('Minimal allele frequency (alpha)')).toHaveValue(markup);
  expect(await page.locator('img').count()).toBe(0);
  expect(await page.locator('main script').count()).toBe(0);
  await expect(page.getByLabel('both')).toBeChecked();
  expect(dialogs).toBe(0);
});

test('a chosen number of alleles over many loci, from the query string', async ({ page }) => {
  await page.goto('?alpha=0.05&confidence=0.9&alleles=4&loci=10&n=111');
  await expect(cell(page, 'sample-size-alleles')).toHaveText('111');
  await expect(cell(page, 'sample-size-hwe-alleles')).toHaveText('56');
  await expect(cell(page, 'allele-count-alleles')).toHaveText('4');
  await expect(page.locator('#results tr[data-model="uniform"]')).toBeHidden();
  await expect(page.locator('#results tr[data-model="biallelic"]')).toBeHidden();
  await expect(page.locator('#loci-note')).toHaveText(/each of 10\s+independent loci/);
  await expect(page.getByLabel('biallelic', { exact: true })).toBeDisabled();
  const [row] = native(['-a', '0.05', '--alleles', '4', '--loci', '10', '-n', '111', '-f', 'csv'])
    .trim().split('\n').slice(1).map((line) => line.split(','));
  await expect(cell(page, 'miss-probability-alleles')).toHaveText(String(Number(row[4])));
  await expect(cell(page, 'reverse-confidence-alleles')).toHaveText(String(Number(row[5])));
  await expect(page.locator('g[aria-description="required sample sizes"] title'))
    .toHaveText(['4 alleles: N = 111']);
  await expect(page.locator('g[aria-description="curve alleles"] circle'))
    .toHaveCount(curveSizes(Math.ceil(1.5 * 111)));
});

test('with several loci the models\' rows show the joint numbers of the table tool', async ({ page }) => {
  await page.goto('?alpha=0.05&confidence=0.95&model=both&loci=100');
  const rows = native(['-a', '0.05', '-c', '0.95', '--loci', '100', '-f', 'csv']).trim().split('\n')
    .slice(1).map((line) => line.split(','));
  for (const [model, , , count, n, hwe] of rows) {
    await expect(cell(page, `sample-size-${model}`), model).toHaveText(n);
    await expect(cell(page, `sample-size-hwe-${model}`), model).toHaveText(hwe);
    await expect(cell(page, `allele-count-${model}`), model).toHaveText(count);
  }
  expect(rows.map((r) => r[4])).toEqual(['207', '148']);
  await expect(page.locator('#results tr[data-model="alleles"]')).toBeHidden();
});

test('the new fields: typed into the address, refused beside the field, accepted at the bounds', async ({ page }) => {
  await page.goto('./');
  await expect(page.getByLabel('Independent loci')).toHaveValue('1');
  await expect(page.getByLabel('Largest N searched')).toHaveValue('100000');
  await expect(page.locator('#loci-note')).toBeHidden();
  const alleles = page.getByLabel('Number of alleles per locus');
  await alleles.fill('3');
  await page.getByLabel('Independent loci').fill('100');
  await expect(cell(page, 'sample-size-alleles')).toHaveText('162');
  const url = page.url();
  expect(url).toContain('alleles=3');
  expect(url).toContain('loci=100');
  expect(url).toContain('limit=100000');
  const copy = await page.context().newPage();
  await copy.goto(url);
  await expect(cell(copy, 'sample-size-alleles')).toHaveText('162');
  await expect(copy.getByLabel('Number of alleles per locus')).toHaveValue('3');

  const cases = [
    ['#alleles', 'Number of alleles per locus', '21', "'21' is more than alpha 0.05 allows (at most 20 alleles)"],
    ['#alleles', 'Number of alleles per locus', '1', "'1' is not a whole number of 2 or more"],
    ['#loci', 'Independent loci', '0', "'0' is not a whole number from 1 to 1000000000"],
    ['#loci', 'Independent loci', '2.5', "'2.5' is not a whole number from 1 to 1000000000"],
    ['#loci', 'Independent loci', '1000000001', "'1000000001' is not a whole number from 1 to 1000000000"],
    ['#limit', 'Largest N searched', '0', "'0' is not a whole number from 1 to 1000000000"],
  ];
  for (const [id, label, text, message] of cases) {
    const input = page.getByLabel(label);
    const before = await input.inputValue();
    await input.fill(text);
    await expect(page.locator(`${id}-error`), `${label} ${text}`).toHaveText(message);
    await expect(input).toHaveAttribute('aria-invalid', 'true');
    await expect(cell(page, 'sample-size-alleles')).toHaveText('');
    await input.fill(before);
    await expect(page.locator(`${id}-error`)).toHaveText('');
  }
  // The accepted side of each bound.
  await alleles.fill('20');
  await page.getByLabel('Independent loci').fill('1');
  await expect(cell(page, 'sample-size-alleles')).toHaveText('117');
  await page.getByLabel('Largest N searched').fill('117');
  await expect(cell(page, 'sample-size-alleles')).toHaveText('117');
  await expect(page.locator('#limit-note')).toBeHidden();  // reached at the limit
  await page.getByLabel('Largest N searched').fill('116');
  await expect(cell(page, 'sample-size-alleles')).toHaveText('116');
  await expect(page.locator('#limit-note')).toBeVisible();
  await alleles.fill('2');
  await page.getByLabel('Independent loci').fill('1000000000');
  await page.getByLabel('Largest N searched').fill('1000000000');
  await expect(cell(page, 'sample-size-alleles')).toHaveText('462');
  await expect(page.locator('#loci-error')).toHaveText('');
  // Blank: the models again.
  await alleles.fill('');
  await expect(cell(page, 'sample-size-alleles')).toHaveText('');
  await expect(page.locator('#results tr[data-model="alleles"]')).toBeHidden();
  await expect(cell(page, 'sample-size-uniform')).not.toHaveText('');
  await expect(page.getByLabel('biallelic', { exact: true })).toBeEnabled();
});

test('a result at the limit offers to search further, and finds the true need', async ({ page }) => {
  await page.goto('?alpha=0.0001&confidence=0.95&model=uniform');
  await expect(cell(page, 'sample-size-uniform')).toHaveText('100,000');
  await expect(page.locator('#limit-note')).toBeVisible();
  await expect(page.locator('#limit-note')).toContainText('The search stops at 100,000');
  await page.getByRole('button', { name: 'Search up to 1,000,000' }).click();
  await expect(cell(page, 'sample-size-uniform')).toHaveText('121,800');
  await expect(cell(page, 'sample-size-hwe-uniform')).toHaveText('60,901');
  await expect(page.locator('#limit-note')).toBeHidden();
  // Digits are grouped on screen only: the field and the address keep them plain.
  await expect(page.getByLabel('Largest N searched')).toHaveValue('1000000');
  expect(page.url()).toContain('limit=1000000');
  // At the largest limit there is no further to search.
  await page.goto('?alpha=0.0000000001&confidence=0.95&model=biallelic&limit=1000000000');
  await expect(cell(page, 'sample-size-biallelic')).toHaveText('1,000,000,000');
  await expect(page.locator('#limit-note')).toBeVisible();
  await expect(page.locator('#search-further')).toBeHidden();
});

// At the limit the curve may be far below the level: the plot must not
// mark the limit on the level as if the curve reached it there.
test('the plot marks an answer at the limit as more than the limit, not as reached', async ({ page }) => {
  await page.goto('?alpha=0.0001&confidence=0.95&model=both');
  await expect(cell(page, 'sample-size-uniform')).toHaveText('100,000');
  await expect(cell(page, 'sample-size-biallelic')).toHaveText('29,956');
  const reached = page.locator('g[aria-description="required sample sizes"] title');
  const beyond = page.locator('g[aria-description="beyond the search limit"] title');
  await expect(reached).toHaveText(['biallelic: N = 29,956']);
  await expect(beyond).toHaveText(['uniform: N more than 100,000']);
  await expect(page.locator('g[aria-description="more than the search limit"] text'))
    .toHaveText(['more than 100,000']);
  // The arrow sits at the limit, on the level's line, and is drawn
  // differently from the marks of answers reached.
  const arrow = page.locator('g[aria-description="beyond the search limit"] path').first();
  const diamond = page.locator('g[aria-description="required sample sizes"] path').first();
  expect(await arrow.getAttribute('d')).not.toBe(await diamond.getAttribute('d'));
  await expect(page.locator('g[aria-description="beyond the search limit"]')).toHaveAttribute('fill', 'white');
  // The curve there is at about 0.64: the level is not reached at the limit.
  const [atLimit] = native(['-a', '0.0001', '-n', '100000', '-m', 'uniform', '-f', 'csv']).trim()
    .split('\n').slice(1).map((line) => line.split(','));
  expect(Number(atLimit[5])).toBeLessThan(0.95);

  // Searched further, the answer is reached and marked as such.
  await page.getByRole('button', { name: 'Search up to 1,000,000' }).click();
  await expect(reached).toHaveText(['uniform: N = 121,800', 'biallelic: N = 29,956']);
  await expect(beyond).toHaveCount(0);
  // A limit that is the true need: reached there, and marked so.
  await page.goto('?alpha=0.05&confidence=0.95&model=uniform&limit=117');
  await expect(reached).toHaveText(['uniform: N = 117']);
  await expect(beyond).toHaveCount(0);
  await expect(page.locator('#limit-note')).toBeHidden();
  await page.getByLabel('Largest N searched').fill('116');
  await expect(beyond).toHaveText(['uniform: N more than 116']);
  await expect(reached).toHaveCount(0);
  await expect(page.locator('#limit-note')).toBeVisible();
});

// The mating system: individuals beside N, the plot and the planned size
// counting individuals, the address bar and the table following it.
test('individuals under a mating system, from the address and typed', async ({ page }) => {
  await page.goto('?alpha=0.05&confidence=0.95&alleles=20&selfing=0.9&n=99');
  await expect(cell(page, 'individuals-alleles')).toHaveText('99');
  await expect(cell(page, 'sample-size-alleles')).toHaveText('117');
  await expect(page.getByLabel('selfing rate s', { exact: true })).toBeChecked();
  await expect(page.getByLabel('Selfing rate s', { exact: true })).toHaveValue('0.9');
  await expect(page.getByLabel('Inbreeding coefficient F', { exact: true })).toBeHidden();
  await expect(page.locator('#mating-note')).toHaveText('Individuals: selfing rate 0.9 (F 0.8181818181818182).');
  await expect(page.locator('g[aria-description="required sample sizes"] title'))
    .toHaveText(['20 alleles: individuals = 99']);
  await expect(page.locator('#plot svg')).toContainText('individuals');
  // The planned size counts individuals: the table tool's values.
  await expect(page.locator('#planned-label')).toHaveText('Planned number of individuals');
  const [row] = native(['-a', '0.05', '--alleles', '20', '--selfing', '0.9', '--individuals', '99',
    '-f', 'csv']).trim().split('\n').slice(1).map((line) => line.split(','));
  await expect(cell(page, 'reverse-confidence-alleles')).toHaveText(String(Number(row[5])));
  await expect(cell(page, 'miss-probability-alleles')).toHaveText(String(Number(row[4])));
  // The table follows the mating system.
  const expected = native(['-a', '0.1,0.05,0.01,0.001', '-c', '0.9,0.95,0.99', '--alleles', '4',
    '--selfing', '0.9', '-f', 'csv']).trim().split('\n').slice(1).map((line) => line.split(','));
  await page.getByLabel('Number of alleles per locus').fill('4');
  const rows = page.locator('#grid tbody tr');
  await expect(rows).toHaveCount(expected.length);
  for (let i = 0; i < expected.length; i += 1) {
    await expect(rows.nth(i).locator('td').nth(7), `row ${i}`).toHaveText(grouped(expected[i][10]));
  }

  // Typed: an inbreeding coefficient replaces the selfing rate in the address.
  await page.getByLabel('Number of alleles per locus').fill('20');
  await page.getByLabel('inbreeding coefficient F', { exact: true }).check();
  await page.getByLabel('Inbreeding coefficient F', { exact: true }).fill('0.5');
  await expect(cell(page, 'individuals-alleles')).toHaveText('78');
  expect(page.url()).toContain('inbreeding=0.5');
  expect(page.url()).not.toContain('selfing=');
  // Random mating: diploids need ceil(N / 2); the plot counts N again.
  await page.getByLabel('random mating', { exact: true }).check();
  await expect(cell(page, 'individuals-alleles')).toHaveText('59');
  await expect(page.locator('#planned-label')).toHaveText('Planned sample size N');
  await expect(page.locator('g[aria-description="required sample sizes"] title'))
    .toHaveText(['20 alleles: N = 117']);
  // Ploidy under random mating: ceil(N / x), at both bounds.
  const ploidy = page.getByLabel('Ploidy', { exact: true });
  for (const [x, need] of [['1', '117'], ['4', '30'], ['16', '8']]) {
    await ploidy.fill(x);
    await expect(cell(page, 'individuals-alleles'), `ploidy ${x}`).toHaveText(need);
  }
});

test('bad mating systems get their message beside the field', async ({ page }) => {
  await page.goto('?alpha=0.05&confidence=0.95&model=both&inbreeding=0.5');
  const f = page.getByLabel('Inbreeding coefficient F', { exact: true });
  for (const [text, message] of [['1.5', "'1.5' is not a number from 0 to 1"],
    ['0,5', "'0,5' has a decimal comma: write 0.5"], ['', 'enter a number']]) {
    await f.fill(text);
    await expect(page.locator('#inbreeding-error'), text).toHaveText(message);
    await expect(f).toHaveAttribute('aria-invalid', 'true');
    await expect(cell(page, 'individuals-uniform')).toHaveText('');
  }
  await f.fill('1');
  await expect(page.locator('#inbreeding-error')).toHaveText('');
  await expect(cell(page, 'individuals-uniform')).toHaveText('117');
  const ploidy = page.getByLabel('Ploidy', { exact: true });
  await ploidy.fill('4');
  await expect(page.locator('#ploidy-error'))
    .toHaveText("'4': inbreeding and selfing are modelled for diploids only (ploidy 2)");
  await f.fill('0');
  await expect(page.locator('#ploidy-error')).toHaveText('');
  await ploidy.fill('17');
  await expect(page.locator('#ploidy-error')).toHaveText("'17' is not a whole number from 1 to 16");
});

test('the entry form lines up: one column of inputs, the model choices stacked', async ({ page }) => {
  await page.setViewportSize({ width: 1000, height: 900 });
  await page.goto('./');
  const left = [];
  for (const label of ['Minimal allele frequency (alpha)', 'Confidence', 'Number of alleles per locus',
    'Independent loci', 'Largest N searched']) {
    const box = await page.getByLabel(label, { exact: true }).boundingBox();
    left.push([label, Math.round(box.x), Math.round(box.y)]);
  }
  for (const [label, x] of left) expect(x, label).toBe(left[0][1]);
  for (let i = 1; i < left.length; i += 1) expect(left[i][2], left[i][0]).toBeGreaterThan(left[i - 1][2]);
  const radios = [];
  for (const label of ['both', 'uniformly distributed alleles', 'biallelic']) {
    radios.push(await page.getByLabel(label, { exact: true }).boundingBox());
  }
  for (const box of radios) expect(Math.round(box.x)).toBe(Math.round(radios[0].x));
  expect(radios[1].y).toBeGreaterThan(radios[0].y);
  expect(radios[2].y).toBeGreaterThan(radios[1].y);
  await expect(page.getByRole('heading', { name: 'What the numbers assume' })).toBeVisible();
  await expect(page.locator('section[aria-labelledby="assumptions-title"]'))
    .toContainText('decided on the exact values');
});

// At a desktop width every section shows, filled, and nothing runs past
// the right edge; the picture of it (build-web/page.png) is the one the
// README shows.
test('the whole page at a desktop width, filled and within the width', async ({ page }) => {
  await page.setViewportSize({ width: 1000, height: 1300 });
  await page.goto('?alpha=0.01&confidence=0.95&model=both&n=500');
  await expect(cell(page, 'sample-size-uniform')).toHaveText('754');
  await expect(cell(page, 'sample-size-biallelic')).toHaveText('299');
  await expect(cell(page, 'reverse-confidence-biallelic')).not.toHaveText('');
  await expect(page.locator('g[aria-description="curve uniform"] circle').first()).toBeVisible();
  await expect(page.locator('#grid tr')).toHaveCount(1 + 2 * 4 * 3);
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  expect(width).toBeLessThanOrEqual(1000);
  await page.screenshot({
    path: fileURLToPath(new URL('../../../build-web/page.png', import.meta.url)), fullPage: true,
  });
});

test('known frequencies: a list from the address, a pasted panel and a loaded file', async ({ page }) => {
  // The pilot's counts at one locus, every allele required.
  await page.goto('?counts=30,12,5,2,1&confidence=0.95&n=100');
  await expect(cell(page, 'sample-size-profile')).toHaveText('151');
  await expect(cell(page, 'sample-size-hwe-profile')).toHaveText('76');
  await expect(cell(page, 'allele-count-profile')).toHaveText('5');
  await expect(cell(page, 'profile-alleles')).toHaveText('5');
  await expect(cell(page, 'profile-loci')).toHaveText('one locus');
  await expect(cell(page, 'sample-size-uniform')).toBeHidden();
  await expect(page.getByLabel('Minimal allele frequency (alpha)')).toHaveValue('');
  await expect(page.getByLabel('Independent loci')).toBeDisabled();
  const [reverse] = native(['--counts', '30,12,5,2,1', '-n', '100', '-f', 'csv']).trim().split('\n')
    .slice(1).map((line) => line.split(','));
  await expect(cell(page, 'miss-probability-profile')).toHaveText(String(Number(reverse[4])));
  await expect(cell(page, 'reverse-confidence-profile')).toHaveText(String(Number(reverse[5])));
  await expect(page.locator('g[aria-description="required sample sizes"] title'))
    .toHaveText(['known frequencies: N = 151']);
  // A threshold leaves the rarest out; the address keeps the list.
  await page.getByLabel('Minimal allele frequency (alpha)').fill('0.02');
  await expect(cell(page, 'allele-count-profile')).toHaveText('4');
  await expect(cell(page, 'sample-size-profile')).toHaveText('74');
  expect(new URL(page.url()).searchParams.get('counts')).toBe('30,12,5,2,1');

  // A panel pasted as CSV: the table tool's joint numbers; not in the address.
  const panel = readFileSync(resolve(fileURLToPath(import.meta.url),
    '../../../../examples/profiles/microsatellite-panel.csv'), 'utf8');
  const [joint] = native(['--profile', resolve(fileURLToPath(import.meta.url),
    '../../../../examples/profiles/microsatellite-panel.csv'), '-c', '0.95', '-f', 'csv'])
    .trim().split('\n').slice(1).map((line) => line.split(','));
  await page.getByLabel('Minimal allele frequency (alpha)').fill('');
  await page.getByLabel('Known allele frequencies (a pilot sample)').fill(panel);
  await expect(cell(page, 'sample-size-profile')).toHaveText(grouped(joint[4]));
  await expect(cell(page, 'allele-count-profile')).toHaveText(grouped(joint[3]));
  await expect(cell(page, 'profile-loci')).toHaveText('12 loci');
  expect(page.url()).not.toContain('counts=');
  // The table follows the panel: the table tool's rows.
  const expected = native(['--profile', resolve(fileURLToPath(import.meta.url),
    '../../../../examples/profiles/microsatellite-panel.csv'), '-a', '0.1,0.05,0.01,0.001',
  '-c', '0.9,0.95,0.99', '-f', 'csv']).trim().split('\n').slice(1).map((line) => line.split(','));
  await page.locator('#table-alphas').fill('0.1,0.05,0.01,0.001');
  const rows = page.locator('#grid tbody tr');
  await expect(rows).toHaveCount(expected.length);
  for (let i = 0; i < expected.length; i += 1) {
    await expect(rows.nth(i).locator('td').nth(5), `row ${i}`).toHaveText(grouped(expected[i][4]));
  }

  // A bad line is named beside the box, and nothing is shown as a result.
  await page.getByLabel('Known allele frequencies (a pilot sample)')
    .fill('locus,allele,count\nA,1,4\nA,2,x\n');
  await expect(page.locator('#profile-error')).toHaveText("the profile line 3: 'x' is not a number");
  await expect(cell(page, 'sample-size-profile')).toHaveText('');

  // A file loaded from disk gives the same as the pasted text.
  await page.getByLabel('Known allele frequencies (a pilot sample)').fill('');
  await page.locator('#profile-file').setInputFiles(resolve(fileURLToPath(import.meta.url),
    '../../../../examples/profiles/microsatellite-panel.csv'));
  await expect(cell(page, 'sample-size-profile')).toHaveText(grouped(joint[4]));

  // Frequencies as a list, their sum checked exactly.
  await page.getByLabel('Known allele frequencies (a pilot sample)').fill('0.5,0.3,0.25');
  await page.getByLabel('frequencies', { exact: true }).check();
  await expect(page.locator('#profile-error')).toHaveText('the frequencies sum to 1.05, more than 1');
  await page.getByLabel('Known allele frequencies (a pilot sample)').fill('0.5,0.3,0.2');
  await expect(cell(page, 'allele-count-profile')).toHaveText('3');
  expect(new URL(page.url()).searchParams.get('frequencies')).toBe('0.5,0.3,0.2');
});
