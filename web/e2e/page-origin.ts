// The origin the browser tests' pages are served from (the port is chosen by playwright.config.ts).
export const PAGE_ORIGIN = `http://127.0.0.1:${process.env.FERROLITH_E2E_WEB_PORT}`;
