import { localize } from '../i18n';

export const CAPTURE_REPLY_TIMEOUT_MS = 3000;
export const CAPTURE_BLUR_HIDE_MS = 250;
export const CAPTURE_MEMORY = 50;
export const CAPTURE_TEXT_EVENT = 'capture-text';
export const CAPTURE_RESULT_EVENT = 'capture-result';
export const PLANNER_LABEL = 'main';
export const CAPTURE_LABEL = 'capture';

export const CAPTURE_REASONS = ['empty', 'noList', 'unavailable'] as const;
export type CaptureReason = (typeof CAPTURE_REASONS)[number];

const NO_LIST_TEXT = '목록이 없어서 저장하지 못했어요';
const UNAVAILABLE_TEXT = '지금은 저장할 수 없어요. 계획 창을 열어 확인해 주세요.';

export interface CaptureText {
  id: string;
  text: string;
}

export type CaptureReply = { id: string; ok: true } | { id: string; ok: false; reason: CaptureReason };

/** A new id for one submission; both forms pass the shell's id rule (letters, digits, "-", "_"). */
export function newCaptureId(
  random: { randomUUID?: () => string } | undefined = globalThis.crypto,
  now: () => number = Date.now,
  fraction: () => number = Math.random,
): string {
  if (typeof random?.randomUUID === 'function') return random.randomUUID();
  return `c${`${now()}${fraction()}`.replace('.', '')}`;
}

export function captureErrorText(reason: string): string {
  return localize(reason === 'noList' ? NO_LIST_TEXT : UNAVAILABLE_TEXT);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

export function parseCaptureText(payload: unknown): CaptureText | null {
  if (!isObject(payload)) return null;
  const { id, text } = payload;
  if (typeof id !== 'string' || typeof text !== 'string') return null;
  return { id, text };
}

function isReason(value: unknown): value is CaptureReason {
  return typeof value === 'string' && (CAPTURE_REASONS as readonly string[]).includes(value);
}

export function parseCaptureReply(payload: unknown): CaptureReply | null {
  if (!isObject(payload)) return null;
  const { id, ok, reason } = payload;
  if (typeof id !== 'string' || typeof ok !== 'boolean') return null;
  if (ok) return { id, ok: true };
  return { id, ok: false, reason: isReason(reason) ? reason : 'unavailable' };
}
