import { Temporal as Polyfill } from 'temporal-polyfill';

// The webview's own Temporal where it has one (WebKit has none), else the polyfill.
const native = (globalThis as { Temporal?: typeof Polyfill }).Temporal;
export const Temporal: typeof Polyfill = native ?? Polyfill;

export type ZonedDateTime = Polyfill.ZonedDateTime;
export type PlainDateTime = Polyfill.PlainDateTime;
