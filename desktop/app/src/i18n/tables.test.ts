import { describe, expect, it } from 'vitest';
import { en } from './tables/en';
import { ja } from './tables/ja';
import { ko } from './tables/ko';
import { linuxWords } from './tables/linux';
import { tables } from './lookup';
import type { Entry, StringTable } from './types';

const all: Array<[string, StringTable]> = [
  ['ko', ko],
  ['en', en],
  ['ja', ja],
];

const DOTTED = [
  'focus.pause',
  'focus.resume',
  'list.edit.title',
  'notification.moment.start',
  'notification.moment.middle',
  'notification.moment.end',
  'notification.moment.separator',
];

const CUSTOM_REPEAT = ['%lld [개월] 마다 반복', '%lld [년] 마다 반복', '%lld [일] 마다 반복', '%lld [주] 마다 반복'];

const PLACEHOLDER = /%%|%(\d+)\$(@|lld)|%(@|lld)/g;

/** The arguments a text reads, as "index:kind", and whether a "%" is left that is no placeholder. */
function references(text: string): { refs: string[]; stray: boolean } {
  const refs = new Set<string>();
  let counter = 0;
  const rest = text.replace(PLACEHOLDER, (match, position?: string, positionalKind?: string, kind?: string) => {
    if (match === '%%') return '';
    if (position !== undefined) refs.add(`${Number(position) - 1}:${positionalKind}`);
    else refs.add(`${counter++}:${kind}`);
    return '';
  });
  return { refs: [...refs].sort(), stray: rest.includes('%') };
}

function forms(entry: Entry): Array<['text' | 'one' | 'other', string]> {
  if (typeof entry === 'string') return [['text', entry]];
  return entry.one === undefined ? [['other', entry.other]] : [['one', entry.one], ['other', entry.other]];
}

const keys = Object.keys(ko);

describe('string tables', () => {
  it('have the same keys in all three languages', () => {
    expect(keys).toHaveLength(379);
    expect(Object.keys(en).sort()).toEqual([...keys].sort());
    expect(Object.keys(ja).sort()).toEqual([...keys].sort());
  });

  it('map Korean keys to themselves except the dotted keys', () => {
    const differing = keys.filter((key) => ko[key] !== key);
    expect(differing.sort()).toEqual([...DOTTED].sort());
    expect(DOTTED.map((key) => ko[key])).toEqual(['일시 정지', '계속', '목록 편집', '시작', '중간', '종료', ', ']);
  });

  it('have plural entries only where the languages need them', () => {
    const plurals = (table: StringTable) => keys.filter((key) => typeof table[key] !== 'string');
    expect(plurals(ko)).toEqual([]);
    expect(plurals(ja).sort()).toEqual([...CUSTOM_REPEAT].sort());
    expect(plurals(ja).every((key) => (ja[key] as { one?: string }).one === undefined)).toBe(true);
    expect(plurals(en)).toHaveLength(9);
    expect(plurals(en).every((key) => (en[key] as { one?: string }).one !== undefined)).toBe(true);
  });

  it('keep the unit of custom repeats in one pair of brackets', () => {
    for (const [, table] of all) {
      for (const key of CUSTOM_REPEAT) {
        for (const [, text] of forms(table[key]!)) expect(text).toMatch(/^[^[\]]*\[[^[\]]+\][^[\]]*$/);
      }
    }
  });

  it('read the same arguments as their keys', () => {
    const problems: string[] = [];
    for (const key of keys) {
      const wanted = references(key);
      expect(wanted.stray, key).toBe(false);
      for (const [language, table] of all) {
        for (const [form, text] of forms(table[key]!)) {
          const got = references(text);
          // An English "one" form may leave out the count ("Every [week]").
          const ok =
            !got.stray &&
            (form === 'one'
              ? got.refs.every((ref) => wanted.refs.includes(ref))
              : got.refs.join() === wanted.refs.join());
          if (!ok) problems.push(`${language} ${form} ${JSON.stringify(key)} -> ${JSON.stringify(text)}`);
        }
      }
    }
    expect(problems).toEqual([]);
  });

  it('leave no Korean in the English and Japanese texts', () => {
    const hangul = /[\u1100-\u11ff\u3130-\u318f\uac00-\ud7a3]/;
    for (const [language, table] of all.slice(1)) {
      const untranslated = keys.filter((key) => forms(table[key]!).some(([, text]) => hangul.test(text)));
      expect(untranslated, language).toEqual([]);
    }
  });

  it('keep the Japanese texts that set the tone exactly as written', () => {
    const given: Record<string, Entry> = {
      '%lld [개월] 마다 반복': { other: '%lld[か月]ごとに繰り返す' },
      '%lld [년] 마다 반복': { other: '%lld[年]ごとに繰り返す' },
      '%lld [일] 마다 반복': { other: '%lld[日]ごとに繰り返す' },
      '%lld [주] 마다 반복': { other: '%lld[週間]ごとに繰り返す' },
      '%@ 기준으로 알려 드려요 · %@': '%1$@を基準に通知します · %2$@',
      '%lld개 완료 · %lld개 남음': '完了%1$lld件 · 残り%2$lld件',
      '%lld개를 %@로 옮기기': '%2$@に移動（%1$lld件）',
      '%lld시간 전 동기화됨': '%lld時間前に同期',
      '하위 작업 %lld (%lld개 중)': 'サブタスク %lld/%lld',
      '할 일': 'やること',
      확인: 'OK',
      집중: '集中',
      'Dovrane 끝내기': 'Dovraneを終了',
      '로그인하면 프로필·작업·목록이 이 계정의 다른 기기와 맞춰져요.': 'サインインすると、プロフィール・タスク・リストがこのアカウントの他のデバイスと同期されます。',
      '로그아웃하면 이 기기의 프로필, 작업과 목록이 지워져요. 다시 로그인하면 계정에 저장된 내용이 돌아와요.':
        'サインアウトすると、このデバイスのプロフィール、タスク、リストが消去されます。もう一度サインインすると、アカウントに保存された内容が戻ります。',
      'focus.pause': '一時停止',
      'focus.resume': '再開',
      'list.edit.title': 'リストを編集',
      'notification.moment.start': '開始',
      'notification.moment.middle': '中間',
      'notification.moment.end': '終了',
      'notification.moment.separator': '、',
    };
    expect(Object.keys(given)).toHaveLength(22);
    for (const [key, entry] of Object.entries(given)) expect(ja[key], key).toEqual(entry);
  });

  it('name one value with one word in Japanese', () => {
    // The editor's duration and the sort by duration; the theme's and the clock's "follow the system".
    expect(ja['작업 시간']).toBe(ja['소요 시간']);
    expect(ja['시스템']).toBe(ja['시스템 설정']);
  });
});

describe('the shown tables', () => {
  const shown: Array<[string, StringTable]> = [
    ['ko', tables.ko],
    ['en', tables.en],
    ['ja', tables.ja],
  ];

  it('keep every key, and change texts only where the system is named', () => {
    for (const [language, table] of shown) {
      expect(Object.keys(table).sort(), language).toEqual([...keys].sort());
      for (const key of Object.keys(linuxWords[language as keyof typeof linuxWords])) expect(Object.hasOwn(ko, key), key).toBe(true);
    }
    expect(Object.keys(linuxWords.en).sort()).toEqual(Object.keys(linuxWords.ko).sort());
    expect(Object.keys(linuxWords.ja).sort()).toEqual(Object.keys(linuxWords.ko).sort());
  });

  it('name no Mac, no macOS settings and no Mac key glyphs', () => {
    const macWords = /Mac|System Settings|시스템 설정에서|システム設定で|[⌃⌥⌘↩⇧⌫⇥]/;
    for (const [language, table] of shown) {
      const named = keys.filter((key) => forms(table[key]!).some(([, text]) => macWords.test(text)));
      expect(named, language).toEqual([]);
    }
  });

  it.each<[string, string, string]>([
    ['en', '⌃, ⌥, ⌘ 중 하나와 함께 눌러 주세요', 'Include Ctrl, Alt or Super'],
    ['en', '이 Mac에서 작업 알림 받기', 'Get task alerts on this computer'],
    ['ko', 'macOS가 이미 쓰는 단축키예요', '시스템이 이미 쓰는 단축키예요'],
    ['ja', '↩ 저장 · esc 닫기', 'Enter 保存 · esc 閉じる'],
  ])('shows %s %s as %s', (language, key, text) => {
    expect(tables[language as 'ko' | 'en' | 'ja'][key]).toBe(text);
  });
});
