export function bundleOne(entry: string, options: { platform: 'node' | 'browser'; banner?: string }): Promise<string>;
