export { trimSeparators, trimSpaces, trimWhitespace } from './trim';
export { EmojiProperties, firstGrapheme, graphemeBoundaries, graphemeCount, graphemePrefix } from './grapheme';
