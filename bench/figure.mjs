// The one line every benchmark prints per figure: the figure, its baseline, the ratio and the
// target, each the median of the rounds; a figure over its target says so on its line.
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const show = (value, unit) => (unit === 'ms' && value < 10 ? `${value.toFixed(3)} ms` : `${value.toFixed(0)} ${unit}`);

/**
 * values and baselines are per-round samples; target is the highest ratio allowed (or, without a
 * baseline, the highest value).
 */
export function figure({ name, values, unit, baselineName, baselines, target, note }) {
  const value = median(values);
  const rounds = values.length;
  let line;
  let over;
  if (baselines === undefined) {
    over = value > target;
    line = `${name}: ${show(value, unit)}; no baseline; target at most ${show(target, unit)}`;
  } else {
    const base = median(baselines);
    const ratio = value / base;
    over = ratio > target;
    line = `${name}: ${show(value, unit)}; baseline ${baselineName} ${show(base, unit)}; ratio ${ratio.toFixed(2)}; target at most ${target}`;
  }
  line += `; median of ${rounds} rounds`;
  if (note) line += ` (${note})`;
  if (over) line += '; OVER TARGET';
  console.log(line);
  return !over;
}
