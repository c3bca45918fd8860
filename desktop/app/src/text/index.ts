export { trimSeparators, trimSpaces, trimWhitespace } from './trim';
export { EmojiProperties, firstGrapheme, graphemeBoundaries, graphemeCount, graphemePrefix } from './grapheme';
export {
  Collator,
  collatorFor,
  LocaleCollator,
  type CollationClass,
  type CollationElement,
  type CollationKey,
} from './collation';
