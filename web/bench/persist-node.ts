import { MemoryStorage } from '../engine';
import { benchPersist } from './persist';

export function run(n: number, runs: number, versions = 0) {
  return benchPersist(new MemoryStorage(), n, runs, versions);
}
