import { render, screen } from '@testing-library/react';
import { expect, it } from 'vitest';

it('renders a page', () => {
  render(<main>Dovrane</main>);
  expect(screen.getByRole('main').textContent).toBe('Dovrane');
});
