import { describe, expect, it } from 'vitest';
import { RowEntry } from './dayRows';
import { DropResolver, RowDrag, SectionLayout, type RowFrame, type RowPosition, type Section } from './sections';

const { header, empty, task, event } = RowEntry;

function layout(spec: Record<string, string[]>): SectionLayout {
  const entries: RowEntry[] = [];
  for (const [key, ids] of Object.entries(spec)) {
    entries.push(header(key));
    if (ids.length === 0) entries.push(empty(key));
    for (const id of ids) entries.push(task(id));
  }
  return SectionLayout.fromEntries(entries);
}

function shape(l: SectionLayout): Record<string, string[] | 'empty'> {
  const out: Record<string, string[] | 'empty'> = {};
  for (const s of l.sections) out[s.key] = s.empty ? 'empty' : s.items.map((e) => RowEntry.id(e));
  return out;
}

describe('SectionLayout.fromEntries', () => {
  type Shape = [key: string, rows: string[], empty: boolean];
  interface Case { name: string; entries: RowEntry[]; valid: boolean; sections: Shape[] }
  const cases: Case[] = [
    { name: 'well formed', entries: [header('a'), task('1'), event('e'), header('b'), empty('b')], valid: true, sections: [['a', ['1', 'event.e'], false], ['b', [], true]] },
    { name: 'a repeated header: invalid, both sections kept', entries: [header('a'), task('1'), header('a')], valid: false, sections: [['a', ['1'], false], ['a', [], false]] },
    { name: 'a task before any header is skipped', entries: [task('1'), header('a'), task('2')], valid: false, sections: [['a', ['2'], false]] },
    { name: 'an empty row of another key still marks', entries: [header('a'), empty('b')], valid: false, sections: [['a', [], true]] },
    { name: 'an empty row after items still marks', entries: [header('a'), task('1'), empty('a')], valid: false, sections: [['a', ['1'], true]] },
    { name: 'a task after the empty row is kept', entries: [header('a'), empty('a'), task('1')], valid: false, sections: [['a', ['1'], true]] },
    { name: 'a repeated row id', entries: [header('a'), task('1'), header('b'), task('1')], valid: false, sections: [['a', ['1'], false], ['b', ['1'], false]] },
    { name: 'an empty row before any header', entries: [empty('a'), header('a'), empty('a')], valid: false, sections: [['a', [], true]] },
  ];
  it.each(cases)('$name', ({ entries, valid, sections }) => {
    const l = SectionLayout.fromEntries(entries);
    expect(l.valid).toBe(valid);
    expect(l.sections.map((x) => [x.key, x.items.map((e) => RowEntry.id(e)), x.empty])).toEqual(sections);
  });

  it('gives back the entries it was built from', () => {
    const entries = [header('a'), task('1'), task('2'), header('b'), empty('b')];
    expect(SectionLayout.fromEntries(entries).entries).toEqual(entries);
  });
});

describe('SectionLayout.movingTask', () => {
  it('moves within a section, the row counted before the removal', () => {
    const move = layout({ a: ['1', '2', '3'] }).movingTask('1', 0, 2)!;
    expect(shape(move.layout)).toEqual({ a: ['2', '1', '3'] });
    expect(move.plan.orderedIDs).toEqual(['2', '1', '3']);
    expect([...move.plan.movedGroups]).toEqual([['1', 'a']]);
    expect(move.layout.valid).toBe(true);
  });

  it('moves up within a section and across sections; a section left without items is marked empty', () => {
    expect(shape(layout({ a: ['1', '2', '3'] }).movingTask('3', 0, 0)!.layout)).toEqual({ a: ['3', '1', '2'] });
    const across = layout({ a: ['1'], b: [] }).movingTask('1', 1, 0)!;
    expect(shape(across.layout)).toEqual({ a: 'empty', b: ['1'] });
    expect([...across.plan.movedGroups]).toEqual([['1', 'b']]);
  });

  it.each([
    ['an invalid layout', SectionLayout.fromEntries([task('1'), header('a'), task('2')]), '2', 0, 0],
    ['a section out of range', layout({ a: ['1'] }), '1', 1, 0],
    ['a row past the end', layout({ a: ['1', '2'] }), '1', 0, 3],
    ['a negative row', layout({ a: ['1', '2'] }), '1', 0, -1],
    ['a task that is not there', layout({ a: ['1'] }), '9', 0, 0],
  ] as const)('null for %s', (_name, l, id, section, row) => {
    expect(l.movingTask(id, section, row)).toBeNull();
  });
});

describe('SectionLayout.foldChanges', () => {
  const open = layout({ a: ['1', '2'], b: ['3'] });
  const foldedA = SectionLayout.fromEntries([header('a'), header('b'), task('3')]);

  it('finds a folded and an opened section, with one-based row positions', () => {
    const change = open.foldChanges(foldedA)!;
    expect([change.folded, change.opened]).toEqual([[0], []]);
    expect(change.deleted(open)).toEqual([{ row: 0, section: 1 }, { row: 1, section: 1 }]);
    const back = foldedA.foldChanges(open)!;
    expect([back.folded, back.opened]).toEqual([[], [0]]);
    expect(back.inserted(open)).toEqual([{ row: 0, section: 1 }, { row: 1, section: 1 }]);
  });

  it('null when nothing folded, keys differ, or items changed otherwise', () => {
    expect(open.foldChanges(layout({ a: ['1', '2'], b: ['3'] }))).toBeNull();
    expect(open.foldChanges(layout({ b: ['3'], a: ['1', '2'] }))).toBeNull();
    expect(open.foldChanges(layout({ a: ['1'], b: ['3'] }))).toBeNull();
    expect(open.foldChanges(layout({ a: [], b: ['3'] }))).toBeNull();
  });

  it('ignores a section that only gained or lost its empty mark', () => {
    const bare = SectionLayout.fromEntries([header('a'), header('b'), task('3')]);
    const marked = SectionLayout.fromEntries([header('a'), empty('a'), header('b')]);
    expect(bare.foldChanges(marked)!.folded).toEqual([1]);
  });
});

describe('DropResolver.resolve', () => {
  // Headers are 20 px, rows 40 px, and 10 px lie between sections; the dragged row is not drawn.
  const sections: readonly Section[] = layout({ a: ['1', '2', '3'], b: ['4'] }).sections;
  const framesWithout = (source: RowPosition): RowFrame[] => {
    const frames: RowFrame[] = [];
    let y = 0;
    sections.forEach((s, si) => {
      frames.push({ kind: 'header', section: si, row: 0, top: y, bottom: y + 20 });
      y += 20;
      let row = 0;
      s.items.forEach((_, i) => {
        if (si === source.section && i === source.row) return;
        frames.push({ kind: 'item', section: si, row: row++, top: y, bottom: y + 40 });
        y += 40;
      });
      y += 10;
    });
    return frames;
  };

  interface Case { name: string; y: number; source: RowPosition; expected: RowPosition | null; fallback?: RowPosition }
  const fromTop: RowPosition = { section: 0, row: 0 };
  const fromB: RowPosition = { section: 1, row: 0 };
  // Dragging row 1 of a: the rows 2 and 3 are drawn at 20-60 and 60-100 (middles 40 and 80).
  const cases: Case[] = [
    { name: 'dragging down, 1 px above the middle of the next row: after it', y: 39, source: fromTop, expected: { section: 0, row: 1 } },
    { name: 'dragging down, 2 px above the middle: before it', y: 38, source: fromTop, expected: { section: 0, row: 0 } },
    { name: 'dragging up, 1 px above the middle: before it', y: 79, source: fromB, expected: { section: 0, row: 1 } },
    { name: 'dragging up, 1 px below the middle: still before it', y: 81, source: fromB, expected: { section: 0, row: 1 } },
    { name: 'dragging up, 2 px below the middle: after it', y: 82, source: fromB, expected: { section: 0, row: 2 } },
    { name: 'on a header: the first row of its section', y: 115, source: fromTop, expected: { section: 1, row: 0 } },
    { name: 'between the last row of a section and the next header: its end', y: 105, source: fromTop, expected: { section: 0, row: 2 } },
    { name: 'the same, dragging up from below', y: 145, source: fromB, expected: { section: 0, row: 3 } },
    { name: 'above the first header', y: -5, source: fromB, expected: { section: 0, row: 0 } },
    { name: 'below everything: the end of the last section', y: 500, source: fromTop, expected: { section: 1, row: 1 } },
    { name: 'below everything, the last section left empty: its header anchors', y: 500, source: fromB, expected: { section: 1, row: 0 } },
  ];
  it.each(cases)('$name', ({ y, source, expected }) => {
    expect(DropResolver.resolve(y, sections, framesWithout(source), source)).toEqual(expected);
  });

  it('falls back to the current target, then to the source, where nothing applies', () => {
    const frames: RowFrame[] = [{ kind: 'header', section: 0, row: 0, top: 0, bottom: 20 }, { kind: 'header', section: 1, row: 0, top: 50, bottom: 70 }];
    const few: Section[] = [{ key: 'a', items: [task('1')], empty: false }, { key: 'b', items: [task('2')], empty: false }];
    const source = { section: 0, row: 0 };
    expect(DropResolver.resolve(30, few, frames, source, { section: 1, row: 0 })).toEqual({ section: 1, row: 0 });
    expect(DropResolver.resolve(30, few, frames, source)).toEqual(source);
  });

  it('anchors an empty last section on its header', () => {
    const two: Section[] = [{ key: 'a', items: [task('1')], empty: false }, { key: 'b', items: [], empty: true }];
    const frames: RowFrame[] = [
      { kind: 'header', section: 0, row: 0, top: 0, bottom: 20 },
      { kind: 'header', section: 1, row: 0, top: 20, bottom: 40 },
    ];
    expect(DropResolver.resolve(45, two, frames, { section: 0, row: 0 })).toEqual({ section: 1, row: 0 });
  });

  it('null without sections', () => {
    expect(DropResolver.resolve(10, [], [], { section: 0, row: 0 })).toBeNull();
  });
});

describe('RowDrag', () => {
  const base = layout({ a: ['1', '2', '3'], b: [] });

  it('moves to the target as the final index, and drops only after movement', () => {
    const drag = RowDrag.begin(base, '1')!;
    expect([drag.source, drag.target, drag.moved]).toEqual([{ section: 0, row: 0 }, { section: 0, row: 0 }, false]);
    expect(drag.retarget({ section: 0, row: 1 })).toBe(false);
    expect(shape(drag.preview)).toEqual({ a: ['2', '1', '3'], b: 'empty' });
    expect(drag.drop()).toBeNull();
    drag.noteMovement();
    const dropped = drag.drop()!;
    expect(dropped.plan.orderedIDs).toEqual(['2', '1', '3']);
    expect([...dropped.plan.movedGroups]).toEqual([['1', 'a']]);
  });

  it('reports a changed resolved position, but not the first after the pointer left', () => {
    const drag = RowDrag.begin(base, '2')!;
    expect(drag.retarget({ section: 0, row: 0 })).toBe(false);
    expect(drag.retarget({ section: 0, row: 0 })).toBe(false);
    expect(drag.retarget({ section: 1, row: 0 })).toBe(true);
    drag.forgetTarget();
    expect(drag.target).toEqual({ section: 1, row: 0 });
    expect(drag.retarget({ section: 0, row: 2 })).toBe(false);
    expect(shape(drag.preview)).toEqual({ a: ['1', '3', '2'], b: 'empty' });
  });

  it('caches the move until the target changes', () => {
    const drag = RowDrag.begin(base, '3')!;
    drag.retarget({ section: 1, row: 0 });
    const first = drag.moving();
    expect(drag.moving()).toBe(first);
    expect(shape(first!.layout)).toEqual({ a: ['1', '2'], b: ['3'] });
    drag.retarget({ section: 0, row: 0 });
    expect(drag.moving()).not.toBe(first);
  });

  it('a task without a row cannot be dragged', () => {
    expect(RowDrag.begin(base, '9')).toBeNull();
    expect(() => new RowDrag(base, '9')).toThrow(new RangeError('9 is not a task row of the layout'));
  });
});
