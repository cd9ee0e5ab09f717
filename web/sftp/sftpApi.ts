// Wrappers of the SFTP panel's three commands. Each resolves with the command's
// answer or rejects with its error text.
import { invoke } from "../host";

/** One directory entry as the back end lists it. */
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

export function sftpList(sessionId: string, path: string): Promise<SftpListing> {
  return invoke<SftpListing>("sftp_list", { sessionId, path });
}

/** The server's canonical form of a directory path; rejects for anything but a directory. */
export function sftpDownload(
  sessionId: string,
  remotePath: string,
  localPath: string,
): Promise<null> {
  return invoke<null>("sftp_download", { sessionId, remotePath, localPath });
}

/** Copies a local file into `remoteDir` under its own name. */
export function sftpUpload(sessionId: string, localPath: string, remoteDir: string): Promise<null> {
  return invoke<null>("sftp_upload", { sessionId, localPath, remoteDir });
}
