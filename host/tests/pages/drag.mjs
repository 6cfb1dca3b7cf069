import { report } from './report.mjs';

report('done', true);
