import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  currentLanguage,
  fillPlaceholders,
  localeIdentifier,
  localize,
  localizeIn,
  pickLanguage,
  setLanguage,
} from './lookup';
import type { Argument, Language, StringTables } from './types';

const initial = currentLanguage();
afterEach(() => {
  setLanguage(initial);
  vi.restoreAllMocks();
});

describe('fillPlaceholders', () => {
  const cases: Array<[string, Argument[], string]> = [
    ['%@ 비어 있음', ['2시간'], '2시간 비어 있음'],
    ['%lld시간 %lld분', [1, 30], '1시간 30분'],
    ['Move to %2$@ (%1$lld)', [3, 'Tomorrow'], 'Move to Tomorrow (3)'],
    ['完了%1$lld件 · 残り%2$lld件', [4, 2], '完了4件 · 残り2件'],
    ['%2$@ then %@ then %@', ['a', 'b'], 'b then a then b'],
    ['100%% done', [], '100% done'],
    ['%%@ and %%lld', ['x'], '%@ and %lld'],
    ['50% off, %d, %s, %1$d, %', ['x'], '50% off, %d, %s, %1$d, %'],
    ['%lld min', [1440], '1440 min'],
    ['%@ and %lld', [1.5, 'text'], '1.5 and text'],
    ['%lld', [-3], '-3'],
    ['%lld', [1e21], '1000000000000000000000'],
    ['%@ · %@', ['only one'], 'only one · %@'],
    ['%3$@ %0$@', ['a', 'b'], '%3$@ %0$@'],
    ['no placeholders', [1, 2], 'no placeholders'],
    ['', [], ''],
  ];
  it.each(cases)('%j with %j gives %j', (text, args, expected) => {
    expect(fillPlaceholders(text, args)).toBe(expected);
  });
});

describe('localize with the real tables', () => {
  const cases: Array<[Language, string, Argument[], string]> = [
    ['en', '확인', [], 'OK'],
    ['ko', '확인', [], '확인'],
    ['ja', '확인', [], 'OK'],
    ['en', '%lld [주] 마다 반복', [1], 'Every [week]'],
    ['en', '%lld [주] 마다 반복', [2], 'Every 2 [weeks]'],
    ['en', '%lld [주] 마다 반복', [0], 'Every 0 [weeks]'],
    ['en', '%lld [주] 마다 반복', [1.5], 'Every 1.5 [weeks]'],
    ['ja', '%lld [주] 마다 반복', [1], '1[週間]ごとに繰り返す'],
    ['ko', '%lld [주] 마다 반복', [1], '1 [주] 마다 반복'],
    ['en', '%lld개를 %@로 옮기기', [3, 'Tue, Jun 4'], 'Move to Tue, Jun 4 (3)'],
    ['ja', '%lld개를 %@로 옮기기', [3, '6月4日'], '6月4日に移動（3件）'],
    ['ko', '%lld개를 %@로 옮기기', [3, '내일'], '3개를 내일로 옮기기'],
    ['en', '%lld시간 전 동기화됨', [1], 'Synced 1 hour ago'],
    ['en', '%lld시간 전 동기화됨', [0], 'Synced 0 hours ago'],
    ['en', '%lld시간 전 동기화됨', [5], 'Synced 5 hours ago'],
    ['en', '%@ 기준으로 알려 드려요 · %@', ['Start', 'Halfway'], 'Notifies you relative to Start · Halfway'],
    ['ja', '%@ 기준으로 알려 드려요 · %@', ['開始', '中間'], '開始を基準に通知します · 中間'],
    ['en', '%lld개 완료 · %lld개 남음', [4, 2], '4 done · 2 left'],
    ['ko', 'focus.pause', [], '일시 정지'],
    ['en', 'focus.pause', [], 'Pause'],
    ['ja', 'notification.moment.separator', [], '、'],
    ['ko', 'notification.moment.separator', [], ', '],
    ['en', '없는 키 %@', ['값'], '없는 키 값'],
    ['ja', '없는 키 %@', [7], '없는 키 7'],
    ['en', 'constructor', [], 'constructor'],
    ['en', '1분에서 1440분 사이로 정해 주세요', [], 'Choose between 1 and 1,440 minutes'],
  ];
  it.each(cases)('%s: %j with %j gives %j', (language, key, args, expected) => {
    setLanguage(language);
    expect(localize(key, ...args)).toBe(expected);
  });
});

describe('localizeIn fallbacks and plural choice', () => {
  const fixture: StringTables = {
    ko: {
      '사과 %lld개': '사과 %lld개',
      '한국어만': '한국어만',
      '빈 번역': '빈 번역',
      'dotted.key': '점 키',
    },
    en: {
      '사과 %lld개': { one: 'One apple', other: '%lld apples' },
      '빈 번역': '',
      '숫자 없음': { one: 'one form', other: 'other form' },
      '순서 %@ %lld': { one: '%@: one', other: '%@: %lld' },
      '원 없음 %lld': { other: 'only other %lld' },
    },
    ja: {
      '사과 %lld개': { one: 'りんご1個', other: 'りんご%lld個' },
    },
  };
  const cases: Array<[Language, string, Argument[], string]> = [
    ['en', '사과 %lld개', [1], 'One apple'],
    ['en', '사과 %lld개', [2], '2 apples'],
    ['en', '사과 %lld개', ['1'], '1 apples'],
    ['ja', '사과 %lld개', [1], 'りんご1個'],
    ['en', '한국어만', [], '한국어만'],
    ['ja', 'dotted.key', [], '점 키'],
    ['en', '빈 번역', [], ''],
    ['ja', '어디에도 없음 %@', ['x'], '어디에도 없음 x'],
    ['en', '숫자 없음', ['a'], 'other form'],
    ['en', '순서 %@ %lld', ['label', 1], 'label: one'],
    ['en', '원 없음 %lld', [1], 'only other 1'],
  ];
  it.each(cases)('%s: %j with %j gives %j', (language, key, args, expected) => {
    expect(localizeIn(fixture, language, key, args)).toBe(expected);
  });
});

describe('pickLanguage', () => {
  const cases: Array<[string | undefined | null, Language]> = [
    ['ko-KR', 'ko'],
    ['KO', 'ko'],
    ['ko', 'ko'],
    ['ja', 'ja'],
    ['ja-JP', 'ja'],
    ['JA-jp', 'ja'],
    ['en-GB', 'en'],
    ['zh-Hans', 'en'],
    ['ko_KR', 'en'],
    ['kok', 'en'],
    ['', 'en'],
    [undefined, 'en'],
    [null, 'en'],
  ];
  it.each(cases)('%j gives %s', (tag, expected) => {
    expect(pickLanguage(tag)).toBe(expected);
  });
});

describe('localeIdentifier', () => {
  const cases: Array<[Language, string | undefined, string]> = [
    ['ko', 'ko-KR', 'ko_KR'],
    ['ko', 'en-GB', 'ko_KR'],
    ['ja', 'ja', 'ja_JP'],
    ['ja', 'ja-JP', 'ja_JP'],
    ['en', 'en-GB', 'en_GB'],
    ['en', 'en_GB', 'en_GB'],
    ['en', 'EN-gb', 'en_GB'],
    ['en', 'en-GB-oxendict', 'en_GB'],
    ['en', 'en-US', 'en_US'],
    ['en', 'en-AU', 'en_US'],
    ['en', 'fr-FR', 'en_US'],
    ['en', 'en', 'en_US'],
  ];
  it.each(cases)('%s window with tag %j gives %s', (language, tag, expected) => {
    setLanguage(language);
    expect(localeIdentifier(tag)).toBe(expected);
  });

  it('reads the browser language by default', () => {
    setLanguage('en');
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('en-GB');
    expect(localeIdentifier()).toBe('en_GB');
  });
});

describe('language of the window', () => {
  it('setLanguage changes the lookup and the page lang', () => {
    document.documentElement.lang = 'ko';
    setLanguage('ja');
    expect(currentLanguage()).toBe('ja');
    expect(document.documentElement.lang).toBe('ja');
    expect(localize('집중')).toBe('集中');
  });

  const loads: Array<[string, Language]> = [
    ['ko-KR', 'ko'],
    ['ja-JP', 'ja'],
    ['fr-FR', 'en'],
  ];
  it.each(loads)('a window with browser language %s starts in %s', async (tag, expected) => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(tag);
    vi.resetModules();
    const fresh = await import('./lookup');
    expect(fresh.currentLanguage()).toBe(expected);
  });
});
