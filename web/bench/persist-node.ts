import { MemoryStorage } from '../engine';
import { benchPersist } from './persist';

export function run(n: number, runs: number) {
  return benchPersist(new MemoryStorage(), n, runs);
}
