// Wrappers of the SFTP panel's three commands. Each resolves with the command's
// answer or rejects with its error text. Remote names and paths are the page's
// strings of the server's bytes (lib/serverNames): they go and come as text,
// with their bytes beside it when they are not UTF-8.
import { invoke } from "../host";
import { fromServer, pathArgs } from "../lib/serverNames";

/** One directory entry as the back end lists it; `name` keeps the server's bytes. */
export interface SftpEntry {
  name: string;
  isDir: boolean;
  size: number;
  modifiedUnix: number | null;
}

/** A listed directory: its canonical path and its entries, directories first. */
export interface SftpListing {
  path: string;
  entries: SftpEntry[];
}

/** An entry as the command answers it: the bytes of a name that is not UTF-8 beside its text. */
type EntryAnswer = SftpEntry & { nameBytes?: number[] };

/** The listing as the command answers it, the same for its path. */
interface ListingAnswer {
  path: string;
  pathBytes?: number[];
  entries: EntryAnswer[];
}

function entryOf(answer: EntryAnswer): SftpEntry {
  if (!answer.nameBytes) return answer;
  const { nameBytes, ...entry } = answer;
  return { ...entry, name: fromServer(entry.name, nameBytes) };
}

export async function sftpList(sessionId: string, path: string): Promise<SftpListing> {
  const answer = await invoke<ListingAnswer>("sftp_list", { sessionId, ...pathArgs("path", path) });
  return { path: fromServer(answer.path, answer.pathBytes), entries: answer.entries.map(entryOf) };
}

/** Copies a remote file to a local path. */
export function sftpDownload(
  sessionId: string,
  remotePath: string,
  localPath: string,
): Promise<null> {
  return invoke<null>("sftp_download", {
    sessionId,
    ...pathArgs("remotePath", remotePath),
    localPath,
  });
}

/** Copies a local file into `remoteDir` under its own name. */
export function sftpUpload(sessionId: string, localPath: string, remoteDir: string): Promise<null> {
  return invoke<null>("sftp_upload", { sessionId, localPath, ...pathArgs("remoteDir", remoteDir) });
}
