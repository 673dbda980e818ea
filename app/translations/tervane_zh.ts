<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>could_connect_widget</name>
    <message>
        <source>Input the 4g sky terminal device id number!</source>
        <translation>请输入4G天空端的设备ID号！</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>download_view</name>
    <message>
        <source>save path:</source>
        <translation>保存路径：</translation>
    </message>
    <message>
        <source>start time:</source>
        <translation>开始时间：</translation>
    </message>
    <message>
        <source>end time:</source>
        <translation>结束时间：</translation>
    </message>
    <message>
        <source>download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Save Image</source>
        <translation>保存图片</translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) downloaded</source>
        <translation>
            <numerusform>已下载 %n 个文件</numerusform>
        </translation>
    </message>
    <message>
        <source>downloading %1 of %2: %3 (%4 KB)</source>
        <translation>正在下载第 %1/%2 个：%3（%4 KB）</translation>
    </message>
    <message>
        <source>download interface</source>
        <translation>下载界面</translation>
    </message>
</context>
<context>
    <name>realtime_view</name>
    <message>
        <source>superposition</source>
        <translation>叠加</translation>
    </message>
</context>
<context>
    <name>tavrin_widget</name>
    <message>
        <source>auto connect...</source>
        <translation>自动连接...</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>tervane</name>
    <message>
        <source>version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>joystick</source>
        <translation>手柄</translation>
    </message>
    <message>
        <source>tavrin</source>
        <translation>tavrin直连</translation>
    </message>
    <message>
        <source>4G cloud</source>
        <translation>4G云端</translation>
    </message>
    <message>
        <source>IP Config</source>
        <translation>IP配置</translation>
    </message>
    <message>
        <source>Upload Config</source>
        <translation>上传配置</translation>
    </message>
</context>
<context>
    <name>tervaneClass</name>
    <message>
        <source>RUV</source>
        <translation>RUV</translation>
    </message>
    <message>
        <source>language(&amp;L)</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>english</source>
        <translation>英文</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>中文</translation>
    </message>
</context>
<context>
    <name>upload_dialog</name>
    <message>
        <source>file name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>result</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>WARNING</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>last upload involuntary interrupt,continue?</source>
        <translation>上次上传意外中断，是否继续？</translation>
    </message>
    <message>
        <source>login failed (%1)</source>
        <translation>登录失败（%1）</translation>
    </message>
    <message>
        <source>the platform&apos;s devices could not be read</source>
        <translation>无法读取平台设备</translation>
    </message>
    <message>
        <source>logged in; choose where photos go</source>
        <translation>已登录，请选择照片上传位置</translation>
    </message>
    <message>
        <source>photos go to %1</source>
        <translation>照片将上传到 %1</translation>
    </message>
    <message>
        <source>logged out</source>
        <translation>已退出</translation>
    </message>
    <message numerus="yes">
        <source>%n photo(s) queued</source>
        <translation>
            <numerusform>已加入上传队列 %n 张照片</numerusform>
        </translation>
    </message>
    <message>
        <source>choose a usable storage resource [SC] of a unit</source>
        <translation>请选择设备下可用的存储资源 [SC]</translation>
    </message>
</context>
</TS>
