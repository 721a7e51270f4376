// The extension's manifest. Chromium reads background.service_worker and runs the vault in an
// offscreen document; Firefox reads background.scripts (a background page that holds the vault
// itself) and browser_specific_settings. Each ignores the other's keys.
export function manifestFor(product) {
  return {
    manifest_version: 3,
    name: product.name,
    version: product.version,
    description: `${product.name} by ${product.maker}: fills and saves the logins of your vault.`,
    action: { default_popup: 'popup.html', default_title: product.name },
    background: { service_worker: 'background.js', scripts: ['background.js'], type: 'module' },
    permissions: ['storage', 'unlimitedStorage', 'offscreen', 'webNavigation', 'clipboardWrite'],
    host_permissions: ['http://*/*', 'https://*/*'],
    content_scripts: [{ matches: ['http://*/*', 'https://*/*'], js: ['content.js'], all_frames: true, run_at: 'document_idle' }],
    web_accessible_resources: [{ resources: ['suggest.html', 'prompt.html'], matches: ['http://*/*', 'https://*/*'] }],
    // Chromium keeps Ctrl+Shift+L for itself and leaves an extension that suggests it unbound.
    commands: { 'fill-login': { suggested_key: { default: 'Alt+Shift+L' }, description: 'Fill the login for this page' } },
    content_security_policy: { extension_pages: "script-src 'self' 'wasm-unsafe-eval'; object-src 'self'" },
    minimum_chrome_version: '116',
    browser_specific_settings: { gecko: { id: 'extension@ferrolith.qorv.example', strict_min_version: '128.0' } },
  };
}
