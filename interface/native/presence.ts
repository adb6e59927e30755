// What the rest of the page may know about the bridge: whether it is there.
export { hostVersion, isInsideShell, NOT_INSIDE_SHELL } from './bridge';
