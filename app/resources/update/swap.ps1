param([int]$ProcessId, [string]$OldDir, [string]$NewDir, [string]$ExeName, [string]$LogPath = '')

# Replaces the program folder by the staged version once the program has ended; restores it on failure.
$ErrorActionPreference = 'Continue'
Set-Location -LiteralPath ([System.IO.Path]::GetTempPath())
$utf8 = New-Object System.Text.UTF8Encoding($false)

function Note([string]$text) {
    if ($LogPath -and (Test-Path -LiteralPath (Split-Path -Parent $LogPath))) {
        try { [System.IO.File]::AppendAllText($LogPath, ((Get-Date -Format 'HH:mm:ss') + ' ' + $text + "`r`n"), $utf8) } catch {}
    }
}

function Fail([string]$reason) {
    Note ('ОТКАЗ: ' + $reason)
    if ($LogPath) {
        try { [System.IO.File]::WriteAllText((Join-Path (Split-Path -Parent $LogPath) 'swap-failed.txt'), $reason, $utf8) } catch {}
    }
}

$script:launchError = ''
function Launch {
    if ($env:TRK_NO_LAUNCH) { return $true }
    try {
        Start-Process -FilePath (Join-Path $OldDir $ExeName) -WorkingDirectory $OldDir -ErrorAction Stop | Out-Null
        return $true
    } catch {
        $script:launchError = $_.Exception.Message
        return $false
    }
}

$waitPolls = 300
$moveTries = 20
if ($env:TRK_SWAP_TRIES) { $waitPolls = [int]$env:TRK_SWAP_TRIES }
if ($env:TRK_MOVE_TRIES) { $moveTries = [int]$env:TRK_MOVE_TRIES }

# Each attempt starts from an empty target, so a broken attempt leaves nothing behind in it.
$script:copyError = ''
function CopyTree([string]$from, [string]$to) {
    for ($try = 0; $try -lt $moveTries; $try++) {
        try {
            if (Test-Path -LiteralPath $to) { Remove-Item -LiteralPath $to -Recurse -Force -ErrorAction Stop }
            [System.IO.Directory]::CreateDirectory($to) | Out-Null
            $root = (Get-Item -LiteralPath $from -Force -ErrorAction Stop).FullName.TrimEnd('\')
            Get-ChildItem -LiteralPath $from -Recurse -Force -ErrorAction Stop | ForEach-Object {
                $target = Join-Path $to $_.FullName.Substring($root.Length).TrimStart('\')
                if ($_.PSIsContainer) {
                    [System.IO.Directory]::CreateDirectory($target) | Out-Null
                } else {
                    [System.IO.File]::Copy($_.FullName, $target, $true)
                }
            }
            return $true
        } catch {
            $script:copyError = $_.Exception.Message
            Start-Sleep -Milliseconds 500
        }
    }
    Remove-Item -LiteralPath $to -Recurse -Force -ErrorAction SilentlyContinue
    return $false
}

# A rename within one folder: the whole folder changes its name or nothing happens.
$script:moveError = ''
function MoveTree([string]$from, [string]$to) {
    for ($try = 0; $try -lt $moveTries; $try++) {
        try {
            [System.IO.Directory]::Move($from, $to)
            return $true
        } catch {
            $script:moveError = $_.Exception.Message
            Start-Sleep -Milliseconds 500
        }
    }
    return $false
}

Note ('подмена: ' + $OldDir + ' <- ' + $NewDir)
[Console]::Out.WriteLine('TRELK_SWAP_READY')
[Console]::Out.Flush()

$polls = 0
while (Get-Process -Id $ProcessId -ErrorAction SilentlyContinue) {
    $polls++
    if ($polls -gt $waitPolls) {
        Fail 'приложение не закрылось за минуту'
        exit 1
    }
    Start-Sleep -Milliseconds 200
}

# The program folder is only ever renamed, never written into: the new version is copied beside it
# first, then the two folders change places, so a failure at any point leaves one whole version.
$backup = $OldDir + '.old'
$incoming = $OldDir + '.new'
if (Test-Path -LiteralPath $backup) { Remove-Item -LiteralPath $backup -Recurse -Force -ErrorAction SilentlyContinue }

if (-not (CopyTree $NewDir $incoming)) {
    $reason = 'новая версия не встала на место: ' + $script:copyError
    Fail $reason
    if (-not (Launch)) { Fail ($reason + '. Не удалось запустить прежнюю версию: ' + $script:launchError) }
    exit 4
}

if (-not (MoveTree $OldDir $backup)) {
    Remove-Item -LiteralPath $incoming -Recurse -Force -ErrorAction SilentlyContinue
    Fail ('папка приложения занята, скопировать не удалось: ' + $script:moveError)
    if (-not (Launch)) { Fail ('не удалось запустить прежнюю версию: ' + $script:launchError) }
    exit 2
}

if (MoveTree $incoming $OldDir) {
    if (Launch) {
        Remove-Item -LiteralPath $backup -Recurse -Force -ErrorAction SilentlyContinue
        Note 'готово'
        exit 0
    }
    $reason = 'не удалось запустить новую версию: ' + $script:launchError
    # The new version moves out whole before the old one moves back.
    if (-not (MoveTree $OldDir $incoming)) {
        Fail ($reason + '. Не удалось восстановить файлы из ' + $backup + ': ' + $script:moveError)
        exit 3
    }
} else {
    $reason = 'новая версия не встала на место: ' + $script:moveError
}

if (-not (MoveTree $backup $OldDir)) {
    Fail ($reason + '. Не удалось восстановить файлы из ' + $backup + ': ' + $script:moveError)
    exit 3
}
Remove-Item -LiteralPath $incoming -Recurse -Force -ErrorAction SilentlyContinue
Fail $reason
if (-not (Launch)) { Fail ($reason + '. Не удалось запустить прежнюю версию: ' + $script:launchError) }
exit 4
