// Each rule removes a run of its characters at both ends and nothing inside.

const SPACES = /^[\t\p{Zs}]+|[\t\p{Zs}]+$/gu;
const WHITESPACE = /^[\t\n\v\f\r\u0085\u2028\u2029\p{Zs}]+|[\t\n\v\f\r\u0085\u2028\u2029\p{Zs}]+$/gu;
// Line feed, carriage return and U+0085 stay: list names keep their line breaks.
const SEPARATORS = /^[\t\v\f\u001C-\u001F\u2028\u2029\p{Zs}]+|[\t\v\f\u001C-\u001F\u2028\u2029\p{Zs}]+$/gu;

/** Removes tabs and space separators at both ends. */
export function trimSpaces(text: string): string {
  return text.replace(SPACES, '');
}

/** Removes tabs, line breaks and space separators at both ends. */
export function trimWhitespace(text: string): string {
  return text.replace(WHITESPACE, '');
}

/** Removes tabs, vertical tabs, form feeds, information separators, U+2028/U+2029 and space separators at both ends. */
export function trimSeparators(text: string): string {
  return text.replace(SEPARATORS, '');
}
