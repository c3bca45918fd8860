import { describe, expect, it } from 'vitest';
import { parseRoute } from './route';

describe('parseRoute', () => {
  it.each([
    ['/', '', { kind: 'planner' }],
    ['/index.html', '', { kind: 'planner' }],
    ['/index.html', '?lang=ko', { kind: 'planner' }],
    ['/index.html', '?window=timer', { kind: 'window', label: 'timer' }],
    ['/index.html', '?window=capture', { kind: 'window', label: 'capture' }],
    ['/index.html', '?window=', { kind: 'window', label: '' }],
    ['/index.html', '?window', { kind: 'window', label: '' }],
    ['/index.html', '?window=main', { kind: 'window', label: 'main' }],
    ['/index.html', '?x=1&window=Timer%20X&window=second', { kind: 'window', label: 'Timer X' }],
    ['/desktop-sign-in', '', { kind: 'signInPage' }],
    ['/desktop-sign-in', '?window=timer', { kind: 'signInPage' }],
    ['/desktop-sign-in/', '', { kind: 'planner' }],
    ['/desktop-sign-in/', '?window=timer', { kind: 'window', label: 'timer' }],
  ])('%s%s', (pathname, search, route) => {
    expect(parseRoute({ pathname, search })).toEqual(route);
  });
});
