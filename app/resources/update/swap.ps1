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
$copyTries = 20
if ($env:TRK_SWAP_TRIES) { $waitPolls = [int]$env:TRK_SWAP_TRIES }
if ($env:TRK_MOVE_TRIES) { $copyTries = [int]$env:TRK_MOVE_TRIES }

$script:copyError = ''
function CopyTree([string]$from, [string]$to) {
    for ($try = 0; $try -lt $copyTries; $try++) {
        try {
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

$backup = $OldDir + '.old'
if (Test-Path -LiteralPath $backup) { Remove-Item -LiteralPath $backup -Recurse -Force -ErrorAction SilentlyContinue }

if (-not (CopyTree $OldDir $backup)) {
    Fail ('папка приложения занята, скопировать не удалось: ' + $script:copyError)
    if (-not (Launch)) { Fail ('не удалось запустить прежнюю версию: ' + $script:launchError) }
    exit 2
}

if (CopyTree $NewDir $OldDir) {
    if (Launch) {
        Remove-Item -LiteralPath $backup -Recurse -Force -ErrorAction SilentlyContinue
        Note 'готово'
        exit 0
    }
    $reason = 'не удалось запустить новую версию: ' + $script:launchError
} else {
    $reason = 'новая версия не встала на место: ' + $script:copyError
}

if (-not (CopyTree $backup $OldDir)) {
    Fail ($reason + '. Не удалось восстановить файлы из ' + $backup + ': ' + $script:copyError)
    exit 3
}
Fail $reason
if (-not (Launch)) { Fail ($reason + '. Не удалось запустить прежнюю версию: ' + $script:launchError) }
exit 4
