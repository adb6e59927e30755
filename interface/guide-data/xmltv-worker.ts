// The guide worker's entry: started for one document, answers once, then the page ends it.
import { answerGuideRequest } from './parse-xmltv.ts';

self.addEventListener('message', (event: MessageEvent<unknown>) => {
  self.postMessage(answerGuideRequest(event.data));
});
