import { afterEach, describe, expect, it } from 'vitest';
import { RowEntry } from '../model/dayRows';
import { RowDrag, SectionLayout } from '../model/sections';
import { findScheduleDrop, stepReorderTarget } from './listView';

// Sections: "high" with a, b; "mid" empty; "low" with c.
const layout = SectionLayout.fromEntries([
  RowEntry.header('high'), RowEntry.task('a'), RowEntry.task('b'),
  RowEntry.header('mid'), RowEntry.empty('mid'),
  RowEntry.header('low'), RowEntry.task('c'),
]);

describe('stepReorderTarget', () => {
  it('walks down through rows and into the next sections, and stops at the end', () => {
    const drag = RowDrag.begin(layout, 'a')!;
    const seen = [];
    for (let i = 0; i < 6; i++) {
      drag.retarget(stepReorderTarget(drag, true));
      seen.push({ ...drag.target });
    }
    // Without the dragged row, "high" has one row: positions 0 and 1.
    expect(seen).toEqual([
      { section: 0, row: 1 },
      { section: 1, row: 0 },
      { section: 2, row: 0 },
      { section: 2, row: 1 },
      { section: 2, row: 1 },
      { section: 2, row: 1 },
    ]);
  });

  it('walks up to the end of the previous section, and stops at the top', () => {
    const drag = RowDrag.begin(layout, 'c')!;
    const seen = [];
    for (let i = 0; i < 5; i++) {
      drag.retarget(stepReorderTarget(drag, false));
      seen.push({ ...drag.target });
    }
    expect(seen).toEqual([
      { section: 1, row: 0 },
      { section: 0, row: 2 },
      { section: 0, row: 1 },
      { section: 0, row: 0 },
      { section: 0, row: 0 },
    ]);
  });
});

function place(attrs: Record<string, string>, box: DOMRect, parent: HTMLElement = document.body, className = ''): HTMLElement {
  const element = document.createElement('div');
  for (const [key, value] of Object.entries(attrs)) element.setAttribute(key, value);
  if (className !== '') element.className = className;
  element.getBoundingClientRect = () => box;
  parent.appendChild(element);
  return element;
}

describe('findScheduleDrop', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('gives a timetable column the snapped minute under the point', () => {
    place({ 'data-list-drop': 'time', 'data-day': '2026-03-04', 'data-hour-height': '64' }, new DOMRect(0, 100, 100, 1536));
    expect(findScheduleDrop(50, 100 + 64 * 9 + 20, 'T')).toEqual({ taskID: 'T', day: '2026-03-04', minute: 555 });
    // Right and bottom edges are outside.
    expect(findScheduleDrop(100, 200, 'T')).toBeNull();
  });

  it('prefers a band area over a timetable both under the point', () => {
    place({ 'data-list-drop': 'time', 'data-day': '2026-03-04', 'data-hour-height': '64' }, new DOMRect(0, 0, 100, 1536));
    place({ 'data-list-drop': 'day', 'data-day': '2026-03-05' }, new DOMRect(0, 0, 100, 50));
    expect(findScheduleDrop(10, 10, 'T')).toEqual({ taskID: 'T', day: '2026-03-05', minute: null });
  });

  it('ignores the part of a week cell scrolled out of its band area, and columns without an hour height', () => {
    const band = place({}, new DOMRect(0, 0, 700, 60), document.body, 'wk-band');
    place({ 'data-list-drop': 'day', 'data-day': '2026-03-06', 'data-slot': 'anytime' }, new DOMRect(500, 40, 100, 60), band);
    expect(findScheduleDrop(550, 50, 'T')?.day).toBe('2026-03-06');
    expect(findScheduleDrop(550, 80, 'T')).toBeNull();
    place({ 'data-list-drop': 'time', 'data-day': '2026-03-07', 'data-hour-height': '0' }, new DOMRect(0, 200, 100, 100));
    expect(findScheduleDrop(10, 250, 'T')).toBeNull();
  });
});
