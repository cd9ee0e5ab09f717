// What the Linux Commands dialog lists: the matching of the search box, the
// short descriptions and the Learn cards.
import { commandEntry, type CommandDictionary } from "./commandDictionary";

export const maxListedCommands = 200;

/**
 * The names matching a query, in three groups, each in the given (sorted)
 * order: names that begin with it, names that contain it elsewhere, names
 * whose description contains it. The query is trimmed and lower-cased; the
 * names are compared as written. An empty query matches every name.
 */
export function matchCommands(
  query: string,
  sortedNames: readonly string[],
  dictionary: CommandDictionary,
): readonly string[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return sortedNames;
  const starts: string[] = [];
  const contains: string[] = [];
  const described: string[] = [];
  for (const name of sortedNames) {
    const at = name.indexOf(needle);
    if (at === 0) starts.push(name);
    else if (at > 0) contains.push(name);
    else if (commandEntry(dictionary, name)?.desc.toLowerCase().includes(needle))
      described.push(name);
  }
  return starts.concat(contains, described);
}

/** The description up to its first full stop followed by a blank, or all of it. */
export function shortDescription(desc: string): string {
  const end = desc.indexOf(". ");
  return end < 0 ? desc : desc.slice(0, end);
}

export interface LearnCategory {
  id: string;
  commands: readonly string[];
}

/** The Learn tab's cards; title and intro are the messages learn.<id>.title and learn.<id>.intro. */
export const learnCategories: readonly LearnCategory[] = [
  { id: "navigation", commands: ["pwd", "ls", "cd", "tree", "pushd", "popd", "find", "locate"] },
  { id: "files", commands: ["cp", "mv", "rm", "mkdir", "touch", "ln", "rmdir", "rename"] },
  { id: "viewing", commands: ["cat", "less", "head", "tail", "more", "nl", "wc", "file"] },
  { id: "text", commands: ["grep", "sed", "awk", "sort", "uniq", "cut", "tr", "xargs", "diff"] },
  {
    id: "permissions",
    commands: ["chmod", "chown", "chgrp", "sudo", "su", "whoami", "id", "umask"],
  },
  {
    id: "process",
    commands: ["ps", "top", "htop", "kill", "killall", "df", "du", "free", "uname", "uptime"],
  },
  {
    id: "network",
    commands: [
      "ssh",
      "scp",
      "sftp",
      "curl",
      "wget",
      "ping",
      "netstat",
      "ip",
      "ssh-keygen",
      "rsync",
    ],
  },
  { id: "archive", commands: ["tar", "gzip", "gunzip", "zip", "unzip", "bzip2", "xz", "7z"] },
];
