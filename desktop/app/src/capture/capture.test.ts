import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import { captureErrorText, newCaptureId, parseCaptureReply, parseCaptureText } from './capture';

const ID_RULE = /^[A-Za-z0-9_-]{1,64}$/;

afterEach(() => setLanguage('ko'));

describe('newCaptureId', () => {
  it('takes the random UUID where there is one', () => {
    expect(newCaptureId({ randomUUID: () => '0f8d5b7e-1c2a-4b3d-9e8f-112233445566' })).toBe('0f8d5b7e-1c2a-4b3d-9e8f-112233445566');
    expect(newCaptureId()).toMatch(ID_RULE);
  });

  it.each([
    [0.123456789, 'c17661000000000123456789'],
    [0, 'c17661000000000'],
    [1.5e-7, 'c176610000000015e-7'],
  ])('falls back to the time and a random fraction (%s)', (fraction, id) => {
    const made = newCaptureId({}, () => 1766100000000, () => fraction);
    expect(made).toBe(id);
    expect(made).toMatch(ID_RULE);
  });
});

it.each([
  ['ko', 'noList', '목록이 없어서 저장하지 못했어요'],
  ['ko', 'unavailable', '지금은 저장할 수 없어요. 계획 창을 열어 확인해 주세요.'],
  ['en', 'noList', "There's no list to save it to"],
  ['en', 'empty', "Can't save right now. Open the planner to check."],
] as const)('captureErrorText in %s for %s', (language, reason, text) => {
  setLanguage(language);
  expect(captureErrorText(reason)).toBe(text);
});

it.each([
  [{ id: 'a', text: 'b', extra: 1 }, { id: 'a', text: 'b' }],
  [{ id: 'a', text: '' }, { id: 'a', text: '' }],
  [{ id: 1, text: 'b' }, null],
  [{ id: 'a' }, null],
  [null, null],
  ['a', null],
])('parseCaptureText(%j)', (payload, parsed) => {
  expect(parseCaptureText(payload)).toEqual(parsed);
});

it.each([
  [{ id: 'a', ok: true, reason: 'noList' }, { id: 'a', ok: true }],
  [{ id: 'a', ok: false, reason: 'noList' }, { id: 'a', ok: false, reason: 'noList' }],
  [{ id: 'a', ok: false, reason: 'empty' }, { id: 'a', ok: false, reason: 'empty' }],
  [{ id: 'a', ok: false, reason: 'NoList' }, { id: 'a', ok: false, reason: 'unavailable' }],
  [{ id: 'a', ok: false, reason: null }, { id: 'a', ok: false, reason: 'unavailable' }],
  [{ id: 'a', ok: false }, { id: 'a', ok: false, reason: 'unavailable' }],
  [{ id: 'a', ok: 'true' }, null],
  [{ ok: true }, null],
  [null, null],
])('parseCaptureReply(%j)', (payload, parsed) => {
  expect(parseCaptureReply(payload)).toEqual(parsed);
});
