import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Icon, iconSet } from './icon';
import { LOGO_PATH, LogoMark } from './logoMark';

afterEach(cleanup);

const NAMES = [
  'check', 'plus', 'calendar', 'chevron', 'back', 'chevron-down', 'repeat', 'subtasks', 'sidebar',
  'logout', 'trash', 'remove', 'close', 'chevron-up', 'more', 'completed', 'info', 'edit', 'high',
  'mid', 'low', 'account', 'settings', 'play', 'pause',
];

describe('Icon', () => {
  it('holds the 25 icons of the set', () => {
    expect(Object.keys(iconSet).sort()).toEqual([...NAMES].sort());
  });

  it.each(NAMES)('draws %s in a 24 x 24 box hidden from assistive technology', (name) => {
    const { container } = render(<Icon name={name} />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('class')).toBe('ic');
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.childElementCount).toBeGreaterThan(0);
  });

  it('adds the size class and the test id', () => {
    const { container } = render(<Icon name="close" size="xs" testId="hide" />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('class')).toBe('ic xs');
    expect(svg.getAttribute('data-testid')).toBe('hide');
  });

  it('fills only the three dots of "more"', () => {
    const { container } = render(<Icon name="more" />);
    expect(container.querySelector('g')?.getAttribute('fill')).toBe('currentColor');
    expect(container.querySelectorAll('circle')).toHaveLength(3);
  });

  it.each(['unknown', 'toString', '__proto__'])('draws nothing for %s', (name) => {
    const { container } = render(<Icon name={name} />);
    expect(container.querySelector('svg')?.childElementCount).toBe(0);
  });
});

describe('LogoMark', () => {
  it('is a labelled image filled with the text colour', () => {
    const { getByRole } = render(<LogoMark />);
    const svg = getByRole('img', { name: 'Dovrane' });
    expect(svg.getAttribute('class')).toBe('mark');
    expect(svg.getAttribute('viewBox')).toBe('-38 -38 76 44');
    expect(svg.getAttribute('fill')).toBe('currentColor');
    expect(svg.querySelector('path')?.getAttribute('d')).toBe(LOGO_PATH);
    expect(LOGO_PATH).toBe(
      'M-38 0A38 38 0 0 1 20.361 -32.085A6 6 0 0 1 13.931 -21.953A26 26 0 0 0 -26 0A6 6 0 0 1 -38 0ZM35.708 -12.997A38 38 0 0 1 38 0A6 6 0 0 1 26 0A26 26 0 0 0 24.432 -8.893A6 6 0 0 1 35.708 -12.997Z',
    );
  });
});
