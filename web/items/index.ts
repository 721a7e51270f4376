export * from './generator';
export * from './strength';
export * from './totp';
