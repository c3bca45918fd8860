import { ReorderPlan, RowEntry } from './dayRows';

export interface Section {
  readonly key: string;
  readonly items: readonly RowEntry[];
  /** The section shows its empty row. */
  readonly empty: boolean;
}

export interface RowPosition {
  section: number;
  row: number;
}

/**
 * A measured row as drawn. The dragged row is lifted and has no frame, and the rows of its
 * section are numbered without it, so a position is the row's final index.
 */
export interface RowFrame {
  kind: 'header' | 'item';
  section: number;
  row: number;
  top: number;
  bottom: number;
}

export interface SectionMove {
  layout: SectionLayout;
  plan: ReorderPlan;
}

export interface FoldChange {
  folded: number[];
  opened: number[];
  /** The rows that go away with the folded sections of a layout (sections one-based). */
  deleted(layout: SectionLayout): RowPosition[];
  /** The rows that come with the opened sections of a layout (sections one-based). */
  inserted(layout: SectionLayout): RowPosition[];
}

function samePosition(a: RowPosition, b: RowPosition): boolean {
  return a.section === b.section && a.row === b.row;
}

function sameSection(a: Section, b: Section): boolean {
  return a.key === b.key && a.empty === b.empty && a.items.length === b.items.length
    && a.items.every((entry, i) => RowEntry.equals(entry, b.items[i]!));
}

function positionsOf(layout: SectionLayout, sections: readonly number[]): RowPosition[] {
  const out: RowPosition[] = [];
  for (const s of sections) {
    const items = layout.sections[s]?.items ?? [];
    for (let row = 0; row < items.length; row++) out.push({ row, section: s + 1 });
  }
  return out;
}

/** The rows of a list as sections, each a header with its items or its empty row. */
export class SectionLayout {
  readonly sections: readonly Section[];
  readonly valid: boolean;

  constructor(sections: readonly Section[], valid = true) {
    this.sections = sections;
    this.valid = valid;
  }

  get entries(): RowEntry[] {
    const out: RowEntry[] = [];
    for (const section of this.sections) {
      out.push(RowEntry.header(section.key));
      out.push(...section.items);
      if (section.empty) out.push(RowEntry.empty(section.key));
    }
    return out;
  }

  static fromEntries(entries: readonly RowEntry[]): SectionLayout {
    const sections: { key: string; items: RowEntry[]; empty: boolean }[] = [];
    const keys = new Set<string>();
    const rows = new Set<string>();
    let valid = true;
    for (const entry of entries) {
      const last = sections[sections.length - 1];
      if (entry.kind === 'header') {
        if (keys.has(entry.key)) valid = false;
        keys.add(entry.key);
        sections.push({ key: entry.key, items: [], empty: false });
      } else if (entry.kind === 'empty') {
        if (!last) {
          valid = false;
          continue;
        }
        if (last.key !== entry.key || last.empty || last.items.length > 0) valid = false;
        last.empty = true;
      } else {
        if (!last) {
          valid = false;
          continue;
        }
        const id = RowEntry.id(entry);
        if (last.empty || rows.has(id)) valid = false;
        rows.add(id);
        last.items.push(entry);
      }
    }
    return new SectionLayout(sections, valid);
  }

  /** The layout with the task's row moved to a row of a section (counted before the move), and its plan. */
  movingTask(taskID: string, section: number, row: number): SectionMove | null {
    if (!this.valid) return null;
    const target = this.sections[section];
    if (!target || !Number.isInteger(row) || row < 0 || row > target.items.length) return null;
    const from = this.sections.findIndex((s) => s.items.some((e) => e.kind === 'task' && e.id === taskID));
    if (from < 0) return null;
    const sections = this.sections.map((s) => ({ key: s.key, items: [...s.items], empty: s.empty }));
    const source = sections[from]!;
    const index = source.items.findIndex((e) => e.kind === 'task' && e.id === taskID);
    const [entry] = source.items.splice(index, 1);
    if (source.items.length === 0) source.empty = true;
    const at = from === section && row > index ? row - 1 : row;
    const into = sections[section]!;
    into.items.splice(at, 0, entry!);
    into.empty = false;
    const layout = new SectionLayout(sections, this.valid);
    const ids: string[] = [];
    for (const s of sections) for (const e of s.items) if (e.kind === 'task') ids.push(e.id);
    return { layout, plan: ReorderPlan.of(ids, [[taskID, into.key]]) };
  }

  /** The sections folded or opened between this layout and another; null for any other difference. */
  foldChanges(other: SectionLayout): FoldChange | null {
    const mine = this.sections;
    const theirs = other.sections;
    if (mine.length !== theirs.length || mine.some((s, i) => s.key !== theirs[i]!.key)) return null;
    const folded: number[] = [];
    const opened: number[] = [];
    for (let i = 0; i < mine.length; i++) {
      const a = mine[i]!;
      const b = theirs[i]!;
      if (sameSection(a, b)) continue;
      const aBare = a.items.length === 0;
      const bBare = b.items.length === 0;
      if (bBare && !b.empty && !aBare) folded.push(i);
      else if (aBare && !a.empty && !bBare) opened.push(i);
      else if (aBare && bBare) continue;
      else return null;
    }
    if (folded.length === 0 && opened.length === 0) return null;
    return {
      folded,
      opened,
      deleted: (layout) => positionsOf(layout, folded),
      inserted: (layout) => positionsOf(layout, opened),
    };
  }
}

function frameOf(frames: readonly RowFrame[], kind: RowFrame['kind'], section: number, row = 0): RowFrame | undefined {
  return frames.find((f) => f.kind === kind && f.section === section && (kind === 'header' || f.row === row));
}

export const DropResolver = {
  /** Where a dragged row would land for the pointer's vertical position; null without sections. */
  resolve(
    y: number,
    sections: readonly Section[],
    frames: readonly RowFrame[],
    source: RowPosition,
    fallback: RowPosition | null = null,
  ): RowPosition | null {
    if (sections.length === 0) return null;
    const count = (s: number) => sections[s]!.items.length - (s === source.section ? 1 : 0);
    const last = sections.length - 1;

    // Below the last row of a section and above the next header: the end of that section.
    for (let s = 0; s < last; s++) {
      const n = count(s);
      if (n <= 0) continue;
      const lastRow = frameOf(frames, 'item', s, n - 1);
      if (!lastRow) continue;
      const nextHeader = frameOf(frames, 'header', s + 1);
      if (y >= lastRow.bottom && (!nextHeader || y < nextHeader.top)) return { section: s, row: n };
    }

    for (const frame of frames) {
      if (frame.kind === 'header' && frame.top <= y && y < frame.bottom) return { section: frame.section, row: 0 };
    }

    for (const frame of frames) {
      if (frame.kind !== 'item' || !(frame.top <= y && y < frame.bottom)) continue;
      const middle = (frame.top + frame.bottom) / 2;
      const sourceBefore = source.section < frame.section || (source.section === frame.section && source.row <= frame.row);
      // Dragging down switches one pixel before the middle, dragging up one pixel after it.
      const after = sourceBefore ? y >= middle - 1 : y > middle + 1;
      return { section: frame.section, row: after ? frame.row + 1 : frame.row };
    }

    const firstHeader = frameOf(frames, 'header', 0);
    if (firstHeader && y < firstHeader.top) return { section: 0, row: 0 };

    const n = count(last);
    const anchor = n > 0 ? frameOf(frames, 'item', last, n - 1) : frameOf(frames, 'header', last);
    if (anchor) {
      const lowest = frames.reduce((low, f) => Math.max(low, f.bottom), Number.NEGATIVE_INFINITY);
      if (y >= lowest) return { section: last, row: Math.max(0, n) };
    }

    return fallback ?? source;
  },
} as const;

/** One drag of one list row. */
export class RowDrag {
  readonly base: SectionLayout;
  readonly id: string;
  readonly source: RowPosition;
  private currentTarget: RowPosition;
  private resolved: RowPosition | null = null;
  private hasMoved = false;
  private cache: { target: RowPosition; move: SectionMove | null } | null = null;

  constructor(base: SectionLayout, taskID: string) {
    let source: RowPosition | null = null;
    base.sections.forEach((section, s) => {
      const row = section.items.findIndex((e) => e.kind === 'task' && e.id === taskID);
      if (source === null && row >= 0) source = { section: s, row };
    });
    if (source === null) throw new RangeError(`${taskID} is not a task row of the layout`);
    this.base = base;
    this.id = taskID;
    this.source = source;
    this.currentTarget = source;
  }

  static begin(layout: SectionLayout, taskID: string): RowDrag | null {
    try {
      return new RowDrag(layout, taskID);
    } catch (error) {
      if (error instanceof RangeError) return null;
      throw error;
    }
  }

  get target(): RowPosition {
    return this.currentTarget;
  }

  get moved(): boolean {
    return this.hasMoved;
  }

  /** The view calls this once the pointer moved 4 pixels or a key moved the row. */
  noteMovement(): void {
    this.hasMoved = true;
  }

  /** Stores the target; true when it differs from a position resolved before (the view animates then). */
  retarget(position: RowPosition): boolean {
    const changed = this.resolved !== null && !samePosition(this.resolved, position);
    this.resolved = { ...position };
    this.currentTarget = { ...position };
    return changed;
  }

  /** The pointer left the list: the next resolved position does not count as a change. */
  forgetTarget(): void {
    this.resolved = null;
  }

  moving(): SectionMove | null {
    const target = this.currentTarget;
    if (this.cache && samePosition(this.cache.target, target)) return this.cache.move;
    // The target is the row's final index; the layout counts rows before the removal.
    const inSource = target.section === this.source.section && target.row >= this.source.row;
    const move = this.base.movingTask(this.id, target.section, inSource ? target.row + 1 : target.row);
    this.cache = { target, move };
    return move;
  }

  get preview(): SectionLayout {
    return this.moving()?.layout ?? this.base;
  }

  drop(): SectionMove | null {
    return this.hasMoved ? this.moving() : null;
  }
}
