import marvesk from './index.js';

export const { Context, pathListPrefixes, pathListSuffixes, untildify, tildify } = marvesk;
export default marvesk;
