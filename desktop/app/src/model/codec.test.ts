import { describe, expect, it } from 'vitest';
import {
  decodeAppData,
  decodeFocus,
  decodeProfile,
  decodeTask,
  decodeTaskList,
  encodeAppData,
  encodeFocus,
  encodeTask,
  InvalidAppData,
} from './codec';
import { makeAppData, makeList, makeProfile, makeSubtask, makeTask, type AppData, type Task } from './records';

type Json = Record<string, unknown>;

function taskJson(over: Json = {}): Json {
  return {
    id: 'T1', title: 'Read', emoji: '📝', color: 'AF8DFF', slot: 'anytime', date: '2025-01-01',
    minutes: 30, startMinute: 540, repeatRule: 'none', customDays: [2, 3, 4, 5, 6], interval: 1,
    excludedDays: [], doneDays: [], subtasks: [], memo: '', priority: 'none', eisenhower: 'none',
    subTimer: false, reminder: false, ...over,
  };
}

function without(source: Json, ...keys: string[]): Json {
  const copy = { ...source };
  for (const key of keys) delete copy[key];
  return copy;
}

function docJson(over: Json = {}, tasks: unknown[] = [taskJson()]): Json {
  return {
    version: 3, onboarded: true, onboardingStep: 0, answers: {}, selections: {},
    profiles: [{ id: 'P', name: 'Me', tasks, lists: [{ id: 'L', name: 'Inbox', emoji: '📋' }] }],
    activeID: 'P', preferences: { theme: 'dark' }, ...over,
  };
}

function errorOf(run: () => unknown): string {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(InvalidAppData);
    expect((error as Error).name).toBe('InvalidAppData');
    return (error as Error).message;
  }
  throw new Error('decoding did not fail');
}

const decodeText = (value: unknown) => decodeAppData(JSON.stringify(value));

describe('encoding', () => {
  it('writes a new document compactly in member order', () => {
    const text = encodeAppData(makeAppData());
    expect(text).toBe(
      '{"version":3,"onboarded":false,"onboardingStep":0,"answers":{},"selections":{},"profiles":[],"activeID":"",'
      + '"preferences":{"theme":"dark","timeFormat":"system","sound":true,"taskSound":true,"subSound":true,'
      + '"focusSound":true,"haptic":true,"notifications":false,"calendarEnabled":false,"hiddenCalendars":[],'
      + '"groupBy":"priority","sort":"manual","showDone":true,"showSuggestions":true,"updates":false,'
      + '"newsletter":false,"appUpdates":false,"offers":false}}',
    );
  });

  it('writes a new task with its defaults and no optional members', () => {
    const task = makeTask({ id: 'T', title: 'Walk', date: '2025-01-01' });
    expect(JSON.stringify(encodeTask(task))).toBe(
      '{"id":"T","title":"Walk","emoji":"📝","color":"AF8DFF","slot":"anytime","date":"2025-01-01",'
      + '"minutes":30,"startMinute":540,"repeatRule":"none","customDays":[2,3,4,5,6],"interval":1,'
      + '"excludedDays":[],"doneDays":[],"subtasks":[],"memo":"","priority":"none","eisenhower":"none",'
      + '"subTimer":false,"reminder":false}',
    );
  });

  it('places every optional member of a task at its written position', () => {
    const task: Task = {
      ...makeTask({ id: 'T', title: 't', date: '2025-01-01' }),
      focusOnly: true, listID: 'L', repeatUntil: '2025-02-01', customMonthDays: [1], customUnit: 'month',
      focusScheduleEnd: { taskID: 'T', day: '2025-01-01', taskDate: '2025-01-01', startMinute: 1, minutes: 2, endAt: 3.5 },
      calendarOriginKey: 'c', seriesID: 's', scopeStart: '2025-01-02', endDate: '2025-01-03', reminderOriginID: 'r',
    };
    expect(Object.keys(encodeTask(task))).toEqual([
      'reminderOriginID', 'id', 'title', 'emoji', 'color', 'slot', 'date', 'endDate', 'scopeStart', 'seriesID',
      'calendarOriginKey', 'minutes', 'startMinute', 'focusScheduleEnd', 'repeatRule', 'customDays', 'customUnit',
      'customMonthDays', 'repeatUntil', 'interval', 'excludedDays', 'doneDays', 'subtasks', 'memo', 'listID',
      'priority', 'eisenhower', 'subTimer', 'reminder', 'focusOnly',
    ]);
  });

  it('writes profile, list and focus members in their written order', () => {
    const profile = decodeProfile({
      hiddenCalendars: ['h'], calendarEnabled: true, calendarState: {}, preferredFocusTask: true,
      focus: { startedAt: 1, pausedAt: 2, subIndex: -1, pausedRemaining: 4, total: 5, endAt: 6, day: 'd', taskID: 't', subStartedAt: 7, calendarSourceDate: 8 },
      activeListID: 'L', lists: [{ view: { showDuration: true, showDone: false, sort: 'name', groupBy: 'size', extra: 1 }, emoji: 'e', name: 'n', id: 'L', color: 'c', reminderSourceID: 'r' }],
      tasks: [], name: 'n', id: 'P', reminderSyncSources: {}, reminderSyncSnapshots: {}, reminderSyncListIDs: [], importedReminderIDs: [],
    });
    const text = encodeAppData(makeAppData({ profiles: [profile] }));
    const written = JSON.parse(text) as { profiles: [Json & { lists: [Json & { view: Json }]; focus: Json }] };
    const [p] = written.profiles;
    expect(Object.keys(p)).toEqual([
      'importedReminderIDs', 'reminderSyncListIDs', 'reminderSyncSnapshots', 'reminderSyncSources', 'id', 'name',
      'tasks', 'lists', 'activeListID', 'focus', 'preferredFocusTask', 'calendarState', 'calendarEnabled', 'hiddenCalendars',
    ]);
    expect(Object.keys(p.lists[0])).toEqual(['reminderSourceID', 'color', 'id', 'name', 'emoji', 'view']);
    expect(Object.keys(p.lists[0].view)).toEqual(['groupBy', 'sort', 'showDone', 'showDuration']);
    expect(Object.keys(p.focus)).toEqual([
      'taskID', 'day', 'endAt', 'total', 'pausedRemaining', 'subIndex', 'subStartedAt', 'pausedAt', 'startedAt', 'calendarSourceDate',
    ]);
  });

  it('keeps the fraction of reference seconds and writes numbers in their shortest form', () => {
    const focus = decodeFocus({ taskID: 't', day: 'd', endAt: 788918400.125, total: 1500, subIndex: 0 });
    expect(JSON.stringify(encodeFocus(focus))).toBe('{"taskID":"t","day":"d","endAt":788918400.125,"total":1500,"subIndex":0}');
  });
});

describe('decoding failures', () => {
  const cases: [string, () => unknown, string][] = [
    ['bytes that are not UTF-8', () => decodeAppData(new Uint8Array([0x7b, 0xff, 0x7d])), 'invalid app data: not UTF-8'],
    ['an overlong UTF-8 sequence', () => decodeAppData(new Uint8Array([0xc0, 0xaf])), 'invalid app data: not UTF-8'],
    ['a lone opening brace', () => decodeAppData('{'), 'invalid app data: not JSON'],
    ['an empty text', () => decodeAppData(''), 'invalid app data: not JSON'],
    ['an empty array as the document', () => decodeAppData('[]'), 'invalid app data: object expected'],
    ['null as the document', () => decodeAppData('null'), 'invalid app data: object expected'],
    ['a preferences array', () => decodeText(docJson({ preferences: [] })), 'invalid app data: preferences'],
    ['null preferences', () => decodeText(docJson({ preferences: null })), 'invalid app data: preferences'],
    ['no preferences', () => decodeText(without(docJson(), 'preferences')), 'invalid app data: missing key preferences'],
    ['a title of null', () => decodeText(docJson({}, [taskJson({ title: null })])), 'invalid app data: string expected'],
    ['a task without memo', () => decodeText(docJson({}, [without(taskJson(), 'memo')])), 'invalid app data: missing key memo'],
    ['minutes of 30.5', () => decodeText(docJson({}, [taskJson({ minutes: 30.5 })])), 'invalid app data: Int expected'],
    ['minutes of 2147483648', () => decodeText(docJson({}, [taskJson({ minutes: 2147483648 })])), 'invalid app data: Int expected'],
    ['minutes of -2147483649', () => decodeText(docJson({}, [taskJson({ minutes: -2147483649 })])), 'invalid app data: Int expected'],
    ['minutes written as 1e400', () => decodeAppData(JSON.stringify(docJson()).replace('"minutes":30', '"minutes":1e400')), 'invalid app data: Int expected'],
    ['minutes as a text', () => decodeText(docJson({}, [taskJson({ minutes: '30' })])), 'invalid app data: Int expected'],
    ['a slot of night', () => decodeText(docJson({}, [taskJson({ slot: 'night' })])), 'invalid app data'],
    ['a slot of null', () => decodeText(docJson({}, [taskJson({ slot: null })])), 'invalid app data'],
    ['a repeat rule of hourly', () => decodeText(docJson({}, [taskJson({ repeatRule: 'hourly' })])), 'invalid app data'],
    ['a custom unit of decade', () => decodeText(docJson({}, [taskJson({ customUnit: 'decade' })])), 'invalid app data'],
    ['a boolean as text', () => decodeText(docJson({ onboarded: 'yes' })), 'invalid app data: boolean expected'],
    ['customDays as an object', () => decodeText(docJson({}, [taskJson({ customDays: {} })])), 'invalid app data: array expected'],
    ['a day of a set as a number', () => decodeText(docJson({}, [taskJson({ doneDays: [20250101] })])), 'invalid app data: string expected'],
    ['an answer that is a number', () => decodeText(docJson({ answers: { q: 1 } })), 'invalid app data: string expected'],
    ['selections as an array', () => decodeText(docJson({ selections: [] })), 'invalid app data: object expected'],
    ['a profile calendarState array', () => decodeText(docJson({ profiles: [{ id: 'P', name: 'n', tasks: [], lists: [], calendarState: [] }] })), 'invalid app data: object expected'],
    ['a focus total of a text', () => decodeText(docJson({ profiles: [{ id: 'P', name: 'n', tasks: [], lists: [], focus: { taskID: 't', day: 'd', endAt: 1, total: 'x', subIndex: 0 } }] })), 'invalid app data: number expected'],
    ['a list view without showDuration', () => decodeText(docJson({ profiles: [{ id: 'P', name: 'n', tasks: [], lists: [{ id: 'L', name: 'n', emoji: 'e', view: { groupBy: 'none', sort: 'name', showDone: true } }] }] })), 'invalid app data: missing key showDuration'],
    ['a subtask without doneDays', () => decodeText(docJson({}, [taskJson({ subtasks: [{ id: 's', title: 't', minutes: 1 }] })])), 'invalid app data: missing key doneDays'],
    ['an inherited member name', () => decodeTask(Object.create({ id: 'x' }) as unknown), 'invalid app data: missing key id'],
  ];

  it.each(cases)('%s', (_name, run, message) => {
    expect(errorOf(run)).toBe(message);
  });

  // The first failing check in the decoding order wins.
  const order: [string, unknown, string][] = [
    ['document keys in table order', { onboarded: 'x', version: 'x' }, 'invalid app data: Int expected'],
    ['answers before profiles', docJson({ answers: [], profiles: 1 }), 'invalid app data: object expected'],
    ['profiles before activeID', docJson({ activeID: 1, profiles: [1] }), 'invalid app data: object expected'],
    ['activeID before preferences', docJson({ activeID: 1, preferences: [] }), 'invalid app data: string expected'],
    ['a missing title before a bad slot', docJson({}, [without(taskJson({ slot: 'x' }), 'title')]), 'invalid app data: missing key title'],
    ['a bad slot before a bad date', docJson({}, [taskJson({ slot: 'x', date: 1 })]), 'invalid app data'],
    ['required memo before optional endDate', docJson({}, [without(taskJson({ endDate: 5 }), 'memo')]), 'invalid app data: missing key memo'],
    ['optional texts before focusScheduleEnd', docJson({}, [taskJson({ focusScheduleEnd: 1, listID: 2 })]), 'invalid app data: string expected'],
    ['focusScheduleEnd before customUnit', docJson({}, [taskJson({ focusScheduleEnd: 1, customUnit: 'x' })]), 'invalid app data: object expected'],
    ['tasks before lists', docJson({ profiles: [{ id: 'P', name: 'n', tasks: [taskJson({ memo: 1 })], lists: 1 }] }), 'invalid app data: string expected'],
    ['lists before optional profile keys', docJson({ profiles: [{ id: 'P', name: 'n', tasks: [], importedReminderIDs: 1, lists: [{}] }] }), 'invalid app data: missing key id'],
    ['the first task before the second', docJson({}, [taskJson({ minutes: 0.5 }), without(taskJson(), 'id')]), 'invalid app data: Int expected'],
    ['focus required keys before optional ones', docJson({ profiles: [{ id: 'P', name: 'n', tasks: [], lists: [], focus: { taskID: 't', day: 'd', endAt: 1, total: 1, pausedRemaining: 'x' } }] }), 'invalid app data: missing key subIndex'],
  ];

  it.each(order)('%s', (_name, value, message) => {
    expect(errorOf(() => decodeText(value))).toBe(message);
  });
});

describe('decoding', () => {
  it('reads the version as stored and writes it back', () => {
    const data = decodeText(docJson({ version: 7 }));
    expect(data.version).toBe(7);
    expect(JSON.parse(encodeAppData(data)).version).toBe(7);
  });

  it('treats optional members holding null as absent', () => {
    const data = decodeText(docJson({}, [taskJson({ endDate: null, customUnit: null, focusScheduleEnd: null })]));
    const task = data.profiles[0]!.tasks[0]!;
    expect('endDate' in task).toBe(false);
    expect(encodeAppData(data)).not.toContain('endDate');
  });

  it.each([
    [30.0, 30],
    [2147483647, 2147483647],
    [-2147483648, -2147483648],
    [0, 0],
  ])('accepts the integer %s', (minutes, expected) => {
    expect(decodeText(docJson({}, [taskJson({ minutes })])).profiles[0]!.tasks[0]!.minutes).toBe(expected);
  });

  it('keeps a priority outside the enumeration', () => {
    const data = decodeText(docJson({}, [taskJson({ priority: 'urgent', eisenhower: 'maybe' })]));
    expect(JSON.parse(encodeAppData(data)).profiles[0].tasks[0]).toMatchObject({ priority: 'urgent', eisenhower: 'maybe' });
  });

  it('reads sets without repeats in first-seen order', () => {
    const data = decodeText(docJson({}, [taskJson({ customDays: [2, 2, 3], doneDays: ['b', 'a', 'b'], customMonthDays: [31, 1, 31] })]));
    const task = data.profiles[0]!.tasks[0]!;
    expect(task.customDays).toEqual([2, 3]);
    expect(task.doneDays).toEqual(['b', 'a']);
    expect(task.customMonthDays).toEqual([31, 1]);
    expect(JSON.parse(encodeAppData(data)).profiles[0].tasks[0].customDays).toEqual([2, 3]);
  });

  it('keeps repeats in the arrays of a selection', () => {
    expect(decodeText(docJson({ selections: { q: ['a', 'a'] } })).selections.q).toEqual(['a', 'a']);
  });

  it('drops members outside the records and keeps the objects carried whole', () => {
    const doc = docJson({ extra: 1, preferences: { anything: { deep: [1] }, firstWeekday: 2 } }, [taskJson({ stray: true })]);
    const profile = (doc.profiles as Json[])[0]!;
    profile.unknown = 'x';
    profile.calendarState = { kept: { a: 1 } };
    (profile.lists as Json[])[0]!.other = 1;
    const text = encodeAppData(decodeText(doc));
    const back = JSON.parse(text);
    expect(back).not.toHaveProperty('extra');
    expect(back.profiles[0]).not.toHaveProperty('unknown');
    expect(back.profiles[0].tasks[0]).not.toHaveProperty('stray');
    expect(back.profiles[0].lists[0]).not.toHaveProperty('other');
    expect(back.profiles[0].calendarState).toEqual({ kept: { a: 1 } });
    expect(back.preferences).toEqual({ anything: { deep: [1] }, firstWeekday: 2 });
  });

  it('reads "__proto__" as an ordinary member of maps and kept objects', () => {
    const text = '{"version":3,"onboarded":false,"onboardingStep":0,'
      + '"answers":{"__proto__":"yes","b":"no"},"selections":{"__proto__":["x"]},"profiles":[],"activeID":"",'
      + '"preferences":{"__proto__":{"polluted":true}}}';
    const data = decodeAppData(text);
    expect(Object.hasOwn(data.answers, '__proto__')).toBe(true);
    expect(data.answers.__proto__).toBe('yes');
    expect(Object.getPrototypeOf(data.answers)).toBe(Object.prototype);
    expect(data.selections.__proto__).toEqual(['x']);
    expect(({} as Json).polluted).toBeUndefined();
    expect(encodeAppData(data)).toBe(text);
  });

  it('reads bytes holding UTF-8 like the text', () => {
    const text = encodeAppData(makeAppData({ answers: { q: '한글 😀' } }));
    expect(decodeAppData(new TextEncoder().encode(text))).toEqual(decodeAppData(text));
    expect(decodeAppData(new TextEncoder().encode(text).buffer)).toEqual(decodeAppData(text));
  });

  it('decodes a list without its optional members', () => {
    expect(decodeTaskList({ id: 'L', name: 'n', emoji: 'e', color: null })).toEqual({ id: 'L', name: 'n', emoji: 'e' });
  });
});

// A small seeded generator, so that a failure can be replayed.
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function generated(rand: () => number): AppData {
  const pick = <T>(items: readonly T[]): T => items[Math.floor(rand() * items.length)]!;
  const maybe = <T>(value: T): T | undefined => (rand() < 0.5 ? value : undefined);
  const word = () => pick(['a', 'é', '😀', '"q"', '\\', '\n', '__proto__', '', '한']) + pick(['', 'x', '1']);
  const int = () => pick([0, 1, -1, 2147483647, -2147483648, Math.floor(rand() * 2000)]);
  const days = () => [...new Set(Array.from({ length: Math.floor(rand() * 3) }, () => `2025-01-0${1 + Math.floor(rand() * 9)}`))];
  const profiles = Array.from({ length: 1 + Math.floor(rand() * 3) }, () => {
    const tasks = Array.from({ length: Math.floor(rand() * 4) }, () => {
      const task = makeTask({
        title: word(), date: '2025-01-01', minutes: int(), startMinute: int(), memo: word(),
        slot: pick(['anytime', 'morning', 'afternoon', 'evening', 'time', 'allday'] as const),
        repeatRule: pick(['none', 'daily', 'custom'] as const), interval: int(), doneDays: days(), excludedDays: days(),
        subtasks: Array.from({ length: Math.floor(rand() * 3) }, () => makeSubtask({ title: word(), doneDays: days() })),
        priority: word(), subTimer: rand() < 0.5,
      });
      return {
        ...task,
        ...(maybe({ endDate: '2025-02-01' }) ?? {}),
        ...(maybe({ listID: word() }) ?? {}),
        ...(maybe({ customUnit: pick(['day', 'week', 'month', 'year'] as const), customMonthDays: [int()] }) ?? {}),
        ...(maybe({ focusScheduleEnd: { taskID: task.id, day: '2025-01-01', taskDate: '2025-01-01', startMinute: 5, minutes: 10, endAt: rand() * 1e9 } }) ?? {}),
      };
    });
    const profile = makeProfile({ name: word(), tasks, lists: [makeList({ name: word(), ...(maybe({ color: 'FFFFFF' }) ?? {}) })] });
    return rand() < 0.5 ? profile : { ...profile, focus: { taskID: 'x', day: 'd', endAt: rand() * 1e9, total: rand() * 100, subIndex: -1, pausedAt: 0.5 }, calendarState: { [word()]: [word()] } };
  });
  const answers: Record<string, string> = {};
  Object.defineProperty(answers, word(), { value: word(), enumerable: true, writable: true, configurable: true });
  return makeAppData({ onboardingStep: int(), profiles, answers, activeID: profiles[0]!.id });
}

describe('round trips', () => {
  it('decode(encode(x)) equals x for generated documents', () => {
    const rand = random(20250101);
    for (let i = 0; i < 200; i++) {
      const data = generated(rand);
      const text = encodeAppData(data);
      const back = decodeAppData(text);
      expect(back).toEqual(data);
      expect(encodeAppData(back)).toBe(text);
    }
  });
});
