export const LOGO_PATH =
  'M-38 0A38 38 0 0 1 20.361 -32.085A6 6 0 0 1 13.931 -21.953A26 26 0 0 0 -26 0A6 6 0 0 1 -38 0Z' +
  'M35.708 -12.997A38 38 0 0 1 38 0A6 6 0 0 1 26 0A26 26 0 0 0 24.432 -8.893A6 6 0 0 1 35.708 -12.997Z';

/** The product mark: an arch split on its upper right shoulder, filled with the text colour. */
export function LogoMark() {
  return (
    <svg className="mark" viewBox="-38 -38 76 44" role="img" aria-label="Dovrane" fill="currentColor">
      <path d={LOGO_PATH} />
    </svg>
  );
}
