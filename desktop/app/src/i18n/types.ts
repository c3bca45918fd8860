export type Language = 'ko' | 'ja' | 'en';

/** Plural entry: `one` is used only by English and only for exactly 1. */
export interface PluralEntry {
  readonly one?: string;
  readonly other: string;
}

export type Entry = string | PluralEntry;

/** Maps a key (the Korean source text, placeholders included) to its entry. */
export type StringTable = Readonly<Record<string, Entry>>;

export interface StringTables {
  readonly ko: StringTable;
  readonly en: StringTable;
  readonly ja: StringTable;
}

/** A value filled into a placeholder; "%@" and "%lld" write both alike. */
export type Argument = string | number;

/** The lookup function handed to models and label helpers. */
export type Localize = (key: string, ...args: readonly Argument[]) => string;
