declare const __DEFAULT_SYNC_URL__: string;
