import { describe, expect, it } from 'vitest';
import { storeWithTasks, task } from '../store/testKit';
import { DateFormatter } from '../time';
import { dayLayout } from './dayLayout';
import {
  applyGridMove,
  bandOpenedStyle,
  blockEdgeMarks,
  blockGeometry,
  canMoveOccurrence,
  createMinuteAt,
  dropTargetLabel,
  firstScrollOffset,
  incomingPreview,
  isSamePlace,
  keyboardStep,
  placeListTask,
  snapMinute,
  visibleBands,
  type GridMove,
} from './timelineModel';
import type { TimeContext } from './timeHelpers';

const at = (iso: string) => Date.parse(iso);
const NOW = at('2026-03-04T08:00:00Z');
const DAY = at('2026-03-04T00:00:00Z');
const BANDS = ['anytime', 'morning', 'afternoon', 'evening'];
const WEEK = ['2026-03-02', '2026-03-03', '2026-03-04'];

const move = (fields: Partial<GridMove>): GridMove => ({ taskID: 'T', from: '2026-03-04', to: '2026-03-04', slot: 'time', start: 600, ...fields });

describe('snapMinute', () => {
  it.each([
    [0, 0],
    [7, 0],
    [8, 15],
    [592, 585],
    [1430, 1425],
    [1440, 1425],
    [-20, 0],
  ])('%i snaps to %i', (minute, snapped) => {
    expect(snapMinute(minute)).toBe(snapped);
  });
});

describe('keyboardStep', () => {
  const step = (m: GridMove, key: string, shift = false, days = WEEK) => keyboardStep(m, key, shift, days, BANDS);

  it.each([
    ['ArrowUp', false, { start: 600 }, { start: 585 }],
    ['ArrowDown', false, { start: 600 }, { start: 615 }],
    ['ArrowUp', true, { start: 840 }, { slot: 'afternoon' }],
    ['ArrowUp', true, { start: 540 }, { slot: 'morning' }],
    ['ArrowUp', true, { start: 1080 }, { slot: 'evening' }],
    ['ArrowUp', false, { start: 0 }, { slot: 'evening', start: 0 }],
    ['ArrowDown', false, { slot: 'evening', start: 840 }, { slot: 'time', start: 840 }],
    ['ArrowDown', true, { slot: 'morning', start: 840 }, { slot: 'time', start: 840 }],
    ['ArrowUp', false, { slot: 'afternoon' }, { slot: 'morning' }],
    ['ArrowDown', false, { slot: 'anytime' }, { slot: 'morning' }],
    ['ArrowLeft', false, {}, { to: '2026-03-03' }],
  ] as const)('%s (shift %s) from %o goes to %o', (key, shift, from, to) => {
    expect(step(move(from), key, shift)).toEqual(move({ ...from, ...to }));
  });

  it.each([
    ['ArrowDown', true, { start: 600 }],
    ['ArrowDown', false, { start: 1425 }],
    ['ArrowUp', false, { slot: 'anytime' }],
    ['ArrowUp', true, { slot: 'evening' }],
    ['ArrowRight', false, {}],
  ] as const)('%s (shift %s) from %o has nothing to do', (key, shift, from) => {
    const m = move(from);
    expect(step(m, key, shift)).toBe(m);
  });

  it('does not handle other keys, nor sideways keys in a one-day view', () => {
    expect(step(move({}), 'Enter')).toBeNull();
    expect(step(move({}), 'ArrowLeft', false, ['2026-03-04'])).toBeNull();
  });
});

describe('places and geometry', () => {
  it('a move is at the same place only with the same day, slot and, on the timetable, start', () => {
    expect(isSamePlace(move({}), move({}))).toBe(true);
    expect(isSamePlace(move({ start: 615 }), move({}))).toBe(false);
    expect(isSamePlace(move({ slot: 'morning', start: 1 }), move({ slot: 'morning', start: 2 }))).toBe(true);
    expect(isSamePlace(move({ to: '2026-03-05' }), move({}))).toBe(false);
  });

  it.each([
    ['day', 540, 600, { top: '577px', height: '62px' }, false],
    ['day', 540, 555, { top: '577px', height: '22px' }, true],
    ['day', 540, 577, { top: '577px', height: '37.46666666666667px' }, true],
    ['week', 540, 585, { top: '469px', height: '37px' }, false],
    ['week', 540, 570, { top: '469px', height: '24px' }, true],
    ['week', 540, 600, { top: '469px', height: '50px' }, false],
  ] as const)('a %s block from %i to %i', (variant, start, end, box, short) => {
    const hour = variant === 'day' ? 64 : 52;
    const geometry = blockGeometry(variant, start, end, hour, { lane: 1, lanes: 3 });
    expect(geometry.short).toBe(short);
    expect(geometry.style).toEqual({ ...box, '--lane': 1, '--lanes': 3 });
  });

  it('edge marks show the end only 16 px or more below the start', () => {
    expect(blockEdgeMarks(move({ start: 600, minutes: 15 }), 64)).toEqual([640, 656]);
    expect(blockEdgeMarks(move({ start: 600, minutes: 10 }), 64)).toEqual([640]);
    expect(blockEdgeMarks(move({ start: 1425, minutes: 60 }), 64)).toEqual([1520, 1536]);
  });

  it.each([
    [0, 0],
    [40, 30],
    [618, 570],
    [1536, 1410],
    [5000, 1410],
    [-5, 0],
  ])('a click at y %i creates at minute %i', (y, minute) => {
    expect(createMinuteAt(y, 64)).toBe(minute);
  });

  it.each([
    ['no block: 7:00', null, null, 448],
    ['a first block at 9:40: 7:00 at most', 580, null, 448],
    ['a first block at 5:40: 5:00', 340, null, 320],
    ['today early: the now line is in view', 480, 200, 448],
    ['today at 22:00: now less a third of the view', null, 1408, 1408 - 200],
  ] as const)('first scroll, %s', (_, firstStart, nowOffset, offset) => {
    expect(firstScrollOffset({ firstStart, hourHeight: 64, nowOffset, visibleHeight: 600 })).toBe(offset);
  });
});

describe('bands', () => {
  it('a drag onto the bands opens every band but all day, which shows only when present', () => {
    const { store } = storeWithTasks([task({ id: 'E', date: '2026-03-04', slot: 'evening' })], NOW);
    const layout = dayLayout(store, DAY);
    expect(visibleBands([layout], false)).toEqual(['anytime', 'evening']);
    expect(visibleBands([layout], true)).toEqual(['anytime', 'morning', 'afternoon', 'evening']);
    expect(bandOpenedStyle([layout], true)).toEqual({ '--opened': 2 });
    expect(bandOpenedStyle([layout], false)).toEqual({ '--opened': 0 });
    const { store: withAllDay } = storeWithTasks([task({ id: 'A', date: '2026-03-04', slot: 'allday' })], NOW);
    expect(visibleBands([dayLayout(withAllDay, DAY)], true)).toEqual(['allday', 'anytime', 'morning', 'afternoon', 'evening']);
  });
});

describe('applying moves', () => {
  const daily = () => task({ id: 'R', title: 'Run', date: '2026-03-01', slot: 'time', startMinute: 420, minutes: 30, repeatRule: 'daily' });

  it('moves a one-off task to its new slot, start and day', () => {
    const { store, storage } = storeWithTasks([task({ id: 'T', date: '2026-03-04', slot: 'time', startMinute: 600 })], NOW);
    expect(applyGridMove(store, move({ to: '2026-03-05', start: 840 }), 'all')).toEqual({ taskID: 'T', day: '2026-03-05' });
    expect(storage.stored()!.profiles[0]!.tasks[0]).toMatchObject({ id: 'T', date: '2026-03-05', slot: 'time', startMinute: 840 });
    applyGridMove(store, move({ from: '2026-03-05', to: '2026-03-05', slot: 'afternoon' }), 'all');
    expect(storage.stored()!.profiles[0]!.tasks[0]).toMatchObject({ slot: 'afternoon', startMinute: 840 });
  });

  it('"all" moves the whole series; "one" splits off the occurrence and answers the new task', () => {
    const { store, storage } = storeWithTasks([daily()], NOW);
    expect(applyGridMove(store, move({ taskID: 'R', start: 480 }), 'all')).toEqual({ taskID: 'R', day: '2026-03-04' });
    expect(storage.stored()!.profiles[0]!.tasks).toEqual([expect.objectContaining({ id: 'R', date: '2026-03-01', startMinute: 480, repeatRule: 'daily' })]);

    const focus = applyGridMove(store, move({ taskID: 'R', start: 540 }), 'one');
    const tasks = storage.stored()!.profiles[0]!.tasks;
    expect(tasks).toHaveLength(2);
    const added = tasks.find((t) => t.id !== 'R')!;
    expect(focus).toEqual({ taskID: added.id, day: '2026-03-04' });
    expect(added).toMatchObject({ date: '2026-03-04', startMinute: 540, repeatRule: 'none', seriesID: 'R' });
    expect(tasks.find((t) => t.id === 'R')!.excludedDays).toEqual(['2026-03-04']);
  });

  it('a missing task moves nothing', () => {
    const { store, storage } = storeWithTasks([], NOW);
    const saves = storage.saves;
    expect(applyGridMove(store, move({ taskID: 'nope' }), 'all')).toBeNull();
    expect(storage.saves).toBe(saves);
  });

  it('only an occurrence that is there and not done can move', () => {
    const { store } = storeWithTasks(
      [task({ id: 'T', date: '2026-03-04' }), task({ id: 'D', date: '2026-03-04', doneDays: ['2026-03-04'] })],
      NOW,
    );
    expect(canMoveOccurrence(store, 'T', '2026-03-04')).toBe(true);
    expect(canMoveOccurrence(store, 'T', '2026-03-05')).toBe(false);
    expect(canMoveOccurrence(store, 'D', '2026-03-04')).toBe(false);
    expect(canMoveOccurrence(store, 'X', '2026-03-04')).toBe(false);
    expect(canMoveOccurrence(store, 'T', 'bad')).toBe(false);
  });
});

describe('labels and list drops', () => {
  const ctx = (identifier: string): TimeContext => ({ locale: DateFormatter.locale(identifier, '12'), setting: '12', zone: 'UTC' });

  it.each([
    ['en_US', move({ start: 570 }), 'Wednesday, March 4, 9:30\u202FAM'],
    ['en_US', move({ slot: 'afternoon' }), 'Wednesday, March 4, Afternoon'],
    ['ko_KR', move({ start: 570 }), '3월 4일 수요일 오전 9:30'],
  ] as const)('in %s the target reads %s', (identifier, m, text) => {
    const { store } = storeWithTasks([], NOW);
    const lookupLanguage = identifier.startsWith('ko') ? 'ko' : 'en';
    return import('../i18n').then(({ setLanguage }) => {
      setLanguage(lookupLanguage);
      expect(dropTargetLabel(store.clock.calendar, m, ctx(identifier), identifier)).toBe(text);
      setLanguage('en');
    });
  });

  it('places a to-do on a band or at a minute; a dated task is not a to-do', () => {
    const todo = task({ id: 'L', listID: 'L', title: 'Call', repeatRule: 'daily', doneDays: ['list'] });
    const { store, storage } = storeWithTasks([todo, task({ id: 'D', date: '2026-03-04' })], NOW);
    expect(placeListTask(store, { taskID: 'D', day: '2026-03-04', minute: null })).toBeNull();
    expect(placeListTask(store, { taskID: 'L', day: '2026-03-05', minute: 600 })).toBe('L');
    const placed = storage.stored()!.profiles[0]!.tasks.find((t) => t.id === 'L')!;
    expect(placed).toMatchObject({ date: '2026-03-05', slot: 'time', startMinute: 600, repeatRule: 'none', doneDays: [] });
    expect(placed.listID).toBeUndefined();
  });

  it('previews an incoming to-do only on a shown day', () => {
    const { store } = storeWithTasks([task({ id: 'L', listID: 'L', minutes: 45 })], NOW);
    const keys = ['2026-03-04'];
    expect(incomingPreview(store, null, keys)).toEqual({ moving: null, bandDay: null });
    expect(incomingPreview(store, { taskID: 'L', day: '2026-03-09', minute: 60 }, keys)).toEqual({ moving: null, bandDay: null });
    expect(incomingPreview(store, { taskID: 'X', day: '2026-03-04', minute: 60 }, keys)).toEqual({ moving: null, bandDay: null });
    expect(incomingPreview(store, { taskID: 'L', day: '2026-03-04', minute: null }, keys)).toEqual({ moving: null, bandDay: '2026-03-04' });
    expect(incomingPreview(store, { taskID: 'L', day: '2026-03-04', minute: 60 }, keys).moving).toEqual({
      taskID: 'L',
      from: '',
      to: '2026-03-04',
      slot: 'time',
      start: 60,
      minutes: 45,
      via: 'pointer',
    });
  });
});
