import marvesk from './index.js';

export const { Context, ExpansionError, pathListPrefixes, pathListSuffixes, untildify, tildify } = marvesk;
export default marvesk;
