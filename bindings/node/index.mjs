import marvesk from './index.js';

export const { backend, Context, ExpansionError, pathListPrefixes, pathListSuffixes, untildify, tildify } = marvesk;
export default marvesk;
