// Tests regex websites one by one, answering after each, so the judge knows which one overran.
import { testPattern, type RegexAnswer, type RegexRequest } from './regex-judge';

self.onmessage = (e: MessageEvent<RegexRequest>) => {
  const { patterns, subject } = e.data;
  patterns.forEach((p, index) => {
    const answer: RegexAnswer = { index, matches: testPattern(p, subject) };
    self.postMessage(answer);
  });
};
