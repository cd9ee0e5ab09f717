// The file panel's icons: outline icons of the Tabler set, as shipped.
import arrowUpSvg from "@tabler/icons/outline/arrow-up.svg?raw";
import downloadSvg from "@tabler/icons/outline/download.svg?raw";
import fileArrowRightSvg from "@tabler/icons/outline/file-arrow-right.svg?raw";
import homeSvg from "@tabler/icons/outline/home.svg?raw";
import refreshSvg from "@tabler/icons/outline/refresh.svg?raw";
import uploadSvg from "@tabler/icons/outline/upload.svg?raw";
import { sftpIcon } from "../ui/icons";

/** The same folder as the left sidebar's SFTP button. */
export const folderIcon: string = sftpIcon;
export const fileIcon: string = fileArrowRightSvg;
export const homeIcon: string = homeSvg;
export const arrowUpIcon: string = arrowUpSvg;
export const refreshIcon: string = refreshSvg;
export const uploadIcon: string = uploadSvg;
export const downloadIcon: string = downloadSvg;
