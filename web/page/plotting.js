// The plot of the confidence reached against the sample size. The plotting
// library is the largest part of the page's code: this file is loaded
// beside the first results (the page asks for it at once), not before them.
import {
  dot, line, plot, pointerX, ruleX, ruleY, text, tip,
} from '@observablehq/plot';

// Draws `curve` into `target` (a <div>), or empties it for null. A curve:
//   points    [{model, n, confidence}], the curve of each row;
//   required  [{model, n, reached}], each row's answer, and whether the
//             confidence is reached there (not always at the limit);
//   level     the confidence asked for;
//   limit     the largest N (or number of individuals) searched;
//   axis      {label, name}: what the sizes count ("sample size N", "N",
//             or "individuals" under a mating system);
//   labels    {model: its name on the plot};
//   colours   {model: its colour}.
// A required N is marked on the level only where the curve reaches it
// there. An answer at the search limit that does not reach it is no such
// point: the curve is still below the level, so it gets an open arrow at
// the limit and the words "more than" the limit instead.
export function drawCurve(target, curve, grouped) {
  target.replaceChildren();
  if (curve === null) return;
  const { colours, labels, level } = curve;
  const axis = curve.axis ?? { label: 'sample size N', name: 'N' };
  const width = Math.max(280, Math.min(target.clientWidth || 640, 900));
  const models = [...new Set(curve.points.map((p) => p.model))];
  const reached = curve.required.filter((r) => r.reached).map((r) => ({ ...r, confidence: level }));
  const beyond = curve.required.filter((r) => !r.reached).map((r) => ({ ...r, confidence: level }));
  const marks = [ruleY([0, 1], { stroke: '#ddd' })];
  for (const model of models) {
    const points = curve.points.filter((p) => p.model === model);
    marks.push(line(points, { x: 'n', y: 'confidence', stroke: colours[model] }));
    marks.push(dot(points, {
      x: 'n', y: 'confidence', r: 1.5, fill: colours[model], ariaDescription: `curve ${model}`,
    }));
  }
  marks.push(ruleY([level], { strokeDasharray: '4,4', stroke: '#555' }));
  marks.push(dot(reached, {
    x: 'n', y: 'confidence', r: 6, symbol: 'diamond', stroke: 'black',
    fill: (d) => colours[d.model], ariaDescription: 'required sample sizes',
    title: (d) => `${labels[d.model]}: ${axis.name} = ${grouped(d.n)}`,
  }));
  if (beyond.length > 0) {
    marks.push(ruleX([curve.limit], { stroke: '#7a4b00', strokeDasharray: '2,3' }));
    marks.push(dot(beyond, {
      x: 'n', y: 'confidence', r: 7, symbol: 'triangle', rotate: 90, fill: 'white',
      stroke: (d) => colours[d.model], strokeWidth: 2.5, ariaDescription: 'beyond the search limit',
      title: (d) => `${labels[d.model]}: ${axis.name} more than ${grouped(d.n)}`,
    }));
    // One line of words per row, above the level, ending at the arrow.
    beyond.forEach((row, index) => {
      marks.push(text([row], {
        x: 'n', y: 'confidence', text: (d) => `more than ${grouped(d.n)}`, textAnchor: 'end',
        dx: -12, dy: -12 * (index + 1), fill: colours[row.model], fontSize: 12,
        ariaDescription: 'more than the search limit',
      }));
    });
  }
  marks.push(tip(curve.points, pointerX({
    x: 'n', y: 'confidence',
    title: (d) => `${labels[d.model]}\n${axis.name} = ${grouped(d.n)}\nconfidence = ${d.confidence}`,
  })));
  const svg = plot({
    width, height: Math.max(220, Math.round(width * 0.55)), marginLeft: 50, marginRight: 30,
    x: { label: axis.label, grid: true, tickFormat: grouped, ticks: width < 500 ? 4 : 8 },
    y: { label: 'confidence reached', domain: [0, 1], grid: true },
    marks,
    ariaLabel: `confidence reached against the ${axis.label}`,
  });
  svg.setAttribute('id', 'curve-svg');
  target.append(svg);
  const legend = document.createElement('p');
  for (const model of models) {
    const key = document.createElement('span');
    key.style.color = colours[model];
    key.textContent = `\u25cf ${labels[model]}  `;
    legend.append(key);
  }
  target.append(legend);
}
