/// <reference types="vite/client" />

/** The program's version from the repository's VERSION file (vite.config.ts). */
declare const __APP_VERSION__: string;
/** The back end's limit of unacknowledged output per session (src/ssh/output_flow.json). */
declare const __OUTPUT_FLOW_LIMIT__: number;
declare const __PRODUCT_PAGE_URL__: string;
