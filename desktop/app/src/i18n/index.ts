export type { Argument, Entry, Language, Localize, PluralEntry, StringTable, StringTables } from './types';
export {
  currentLanguage,
  fillPlaceholders,
  localeIdentifier,
  localize,
  pickLanguage,
  setLanguage,
  tables,
} from './lookup';
